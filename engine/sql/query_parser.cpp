// The query grammar: SELECT (or TABLE) with its select list, INTO, FROM with
// joins and derived tables, WHERE, GROUP BY, HAVING, set operations, ORDER
// BY, RANGE and the join-optimiser switches.

#include <utility>

#include "engine/foundation/string_utils.h"
#include "engine/sql/sql_parser.h"

namespace {

bool IsStar(const TVODExprToken* T) { return T != nullptr && T->TokenType == ttCOLUMNREF && T->Name == u"*"; }

// GROUP BY and ORDER BY items read subqueries and qualified names whatever
// the query's own options, and never a parameter. Aggregates are read too:
// a grouped query may sort by one, and the validater, which knows whether
// the query is grouped, refuses them where they make no sense.
const TVODParseOptions kItemOptions{poAllowQueries, poAllowTableQualifier, poNoCollationRef, poAllowAggregates};

}  // namespace

TVODExprTokenPtr TVODExprParser::ParseQuery(TVODParseOptions Options) {
  if (IsKeyword(u"TABLE")) return ParseQueryWord(Options);
  if (!IsKeyword(u"SELECT")) ExpectedItem(u"SELECT, TABLE");

  const TVODParseOptions A = Options - poAllowAggregates;
  TVODExprTokenPtr Query = NewToken(ttQUERY);
  NextToken();
  Query->AddArgument(NewToken(ttCLAUSE));
  Query->AddArgument(NewToken(ttCLAUSE));

  TVODExprTokenPtr List = NewToken(ttCLAUSE, toALL);
  if (SkipKeyword(u"DISTINCT")) {
    List->TokenOperator = toDISTINCT;
  } else {
    SkipKeyword(u"ALL");
  }
  const TVODParseOptions ColumnOptions =
      A + poAllowAggregates + poAllowAllColumns + poAllowQueryParameters - poAllowParameters;
  do {
    List->AddArgument(ParseSelectColumn(ColumnOptions));
  } while (SkipToken(u','));
  Query->AddArgument(std::move(List));
  Query->AddArgument(nullptr);
  Query->AddArgument(nullptr);

  if (IsKeyword(u"INTO")) {
    if (!Options.Has(poAllowInto)) Refuse(u"INTO clause not allowed");
    NextToken();
    TVODExprTokenPtr Into = NewToken(ttCLAUSE);
    do {
      Into->AddArgument(ParsePrimary(TVODParseOptions{poAllowParameters}));
    } while (SkipToken(u','));
    Query->AddArgument(std::move(Into));
  } else {
    Query->AddArgument(nullptr);
  }

  const TVODParseOptions SetOptions = A + poNoOrderBy;
  if (!IsKeyword(u"FROM")) {
    for (int32_t Slot = query_slot::From; Slot <= query_slot::Having; ++Slot) Query->AddArgument(nullptr);
    Query->AddArgument(ParseSetOperation(SetOptions));
    Query->AddArgument(nullptr);
    return Query;
  }

  NextToken();
  Query->AddArgument(NewToken(ttCLAUSE));
  ReadFromList(*Query, A);

  if (IsKeyword(u"WHERE")) {
    TVODExprTokenPtr Where = NewToken(ttCLAUSE);
    NextToken();
    Where->AddArgument(ParseOrExpr(A + poAllowRowValues + poAllowContains));
    Query->AddArgument(std::move(Where));
  } else {
    Query->AddArgument(nullptr);
  }

  if (IsKeyword(u"GROUP")) {
    TVODExprTokenPtr Group = NewToken(ttCLAUSE);
    NextToken();
    ReadKeyword(u"BY");
    do {
      Group->AddArgument(ParseGroupByItem(kItemOptions));
    } while (SkipToken(u','));
    Query->AddArgument(std::move(Group));
  } else {
    Query->AddArgument(nullptr);
  }

  if (SkipKeyword(u"HAVING")) {
    Query->AddArgument(ParseOrExpr(A + poAllowRowValues + poAllowAggregates));
  } else {
    Query->AddArgument(nullptr);
  }

  Query->AddArgument(ParseSetOperation(SetOptions));

  if (!Options.Has(poNoOrderBy) && IsKeyword(u"ORDER")) {
    TVODExprTokenPtr Order = NewToken(ttCLAUSE);
    NextToken();
    ReadKeyword(u"BY");
    do {
      Order->AddArgument(ParseOrderByItem(kItemOptions));
    } while (SkipToken(u','));
    Query->AddArgument(std::move(Order));
  } else {
    Query->AddArgument(nullptr);
  }

  if (IsKeyword(u"RANGE")) {
    if (Options.Has(poNoRange)) Refuse(u"RANGE clause not allowed");
    Query->AddArgument(ParseRange(Options + poAllowParameters));
  }
  if (IsKeyword(u"NOJOINOPTIMIZE")) {
    Query->AddArgument(NewToken(ttCLAUSE, toNOJOINOPTIMIZE));
    NextToken();
  }
  if (IsKeyword(u"JOINOPTIMIZECOSTS")) {
    Query->AddArgument(NewToken(ttCLAUSE, toJOINOPTIMIZECOSTS));
    NextToken();
  }
  return Query;
}

// TABLE name: the shorthand of SELECT * FROM name.
TVODExprTokenPtr TVODExprParser::ParseQueryWord(TVODParseOptions Options) {
  const TVODParseOptions A = Options - poAllowAggregates;
  TVODExprTokenPtr Query = NewToken(ttQUERY);
  NextToken();
  Query->AddArgument(NewToken(ttCLAUSE));
  Query->AddArgument(NewToken(ttCLAUSE));
  TVODExprTokenPtr List = NewToken(ttCLAUSE, toALL);
  TVODExprTokenPtr Column = NewToken(ttSELECTCOLUMN);
  TVODExprTokenPtr Star = NewToken(ttCOLUMNREF);
  Star->Name = u"*";
  Star->SetNumArguments(2);
  Column->AddArgument(std::move(Star));
  List->AddArgument(std::move(Column));
  Query->AddArgument(std::move(List));
  for (int32_t Slot = 3; Slot <= query_slot::Into; ++Slot) Query->AddArgument(nullptr);
  TVODExprTokenPtr From = NewToken(ttCLAUSE);
  TVODExprTokenPtr Item = ParseFromItem(A);
  Item->AddArgument(NewToken(ttCLAUSE));
  Item->AddArgument(NewToken(ttCLAUSE));
  From->AddArgument(std::move(Item));
  Query->AddArgument(std::move(From));
  for (int32_t Slot = query_slot::Where; Slot <= query_slot::OrderBy; ++Slot) Query->AddArgument(nullptr);
  return Query;
}

TVODExprTokenPtr TVODExprParser::ParseSelectColumn(TVODParseOptions Options) {
  TVODExprTokenPtr Column = NewToken(ttSELECTCOLUMN);
  StartLiteral();
  TVODExprTokenPtr Expression = ParseOrExpr(Options);
  Column->TokenConstant = EndLiteral();
  const bool Star = IsStar(Expression.get());
  if (Star) Column->TokenConstant = u"*";
  Column->AddArgument(std::move(Expression));
  if (SkipKeyword(u"AS")) {
    if (Star) Refuse(u"columns wildcard (*) not allowed");
    if (!IsName()) ExpectedItem(u"column correlation name");
    Column->CorrelationName = GetTokenText();
    NextToken();
  } else if (IsName() && !IsKeyword(u"INTO") && !IsKeyword(u"FROM") && !IsKeyword(u"UNION") &&
             !IsKeyword(u"INTERSECT") && !IsKeyword(u"EXCEPT")) {
    Column->CorrelationName = GetTokenText();
    NextToken();
  }
  return Column;
}

void TVODExprParser::ReadFromList(TVODExprToken& Query, TVODParseOptions Options) {
  TVODExprToken* From = Query.Argument(query_slot::From);
  TVODExprToken* PreviousFirst = nullptr;
  do {
    TVODExprTokenPtr Join;
    if (PreviousFirst != nullptr) Join = NewToken(ttJOIN, toCROSSJOIN);
    TVODExprTokenPtr Item = ParseFromItem(Options);
    Item->AddArgument(NewToken(ttCLAUSE));
    Item->AddArgument(NewToken(ttCLAUSE));
    TVODExprToken* Table = Item.get();
    From->AddArgument(std::move(Item));
    if (PreviousFirst != nullptr) {
      Join->TargetToken = Table;
      PreviousFirst->Argument(table_slot::Joins)->AddArgument(std::move(Join));
    }
    ParseJoins(*From, Table->Argument(table_slot::Joins), Options);
    PreviousFirst = Table;
  } while (SkipToken(u','));
}

void TVODExprParser::ParseJoins(TVODExprToken& From, TVODExprToken* JoinClause, TVODParseOptions Options) {
  for (;;) {
    TVODTokenOperator Op = toNONE;
    if (IsKeyword(u"JOIN")) {
      Op = toINNERJOIN;
    } else if (IsKeyword(u"INNER")) {
      Op = toINNERJOIN;
    } else if (IsKeyword(u"LEFT")) {
      Op = toLEFTOUTERJOIN;
    } else if (IsKeyword(u"RIGHT")) {
      Op = toRIGHTOUTERJOIN;
    } else if (IsKeyword(u"FULL")) {
      Refuse(u"FULL OUTER JOINs not supported");
    } else {
      return;
    }
    TVODExprTokenPtr Join = NewToken(ttJOIN, Op);
    if (!IsKeyword(u"JOIN")) {
      const bool Outer = Op != toINNERJOIN;
      NextToken();
      if (Outer) SkipKeyword(u"OUTER");
    }
    ReadKeyword(u"JOIN");
    TVODExprTokenPtr Item = ParseFromItem(Options);
    Item->AddArgument(NewToken(ttCLAUSE));
    Item->AddArgument(NewToken(ttCLAUSE));
    TVODExprToken* Table = Item.get();
    Join->TargetToken = Table;
    TVODExprToken* JoinNode = Join.get();
    JoinClause->AddArgument(std::move(Join));
    From.AddArgument(std::move(Item));
    JoinClause = Table->Argument(table_slot::Joins);
    ReadKeyword(u"ON");
    JoinNode->AddArgument(ParseOrExpr(Options + poAllowRowValues));
  }
}

TVODExprTokenPtr TVODExprParser::ParseFromItem(TVODParseOptions Options) {
  if (!IsToken(u'(')) {
    TVODExprTokenPtr Table = ParseTableName(Options);
    Table->AddArgument(nullptr);
    ParseCorrelationName(*Table, false);
    return Table;
  }
  if (!PeekKeyword(u"SELECT")) {
    NextToken();
    ExpectedItem(u"SELECT");
  }
  if (!Options.Has(poAllowQueries)) Refuse(u"query expression not allowed");
  TVODExprTokenPtr Table = NewToken(ttTABLEREF, toDERIVED);
  NextToken();
  StartLiteral();
  TVODExprTokenPtr Query = ParseQuery(Options - poAllowInto - poNoOrderBy);
  Query->TokenConstant = EndLiteral();
  Table->TokenConstant = Query->TokenConstant;
  Table->AddArgument(std::move(Query));
  Table->Parentheses = true;
  ReadToken(u')');
  ParseCorrelationName(*Table, true);
  Table->Name = Table->CorrelationName;
  return Table;
}

TVODExprTokenPtr TVODExprParser::ParseTableName(TVODParseOptions Options) {
  auto ReadName = [this](std::u16string& Into) {
    if (!IsName()) ExpectedItem(u"table name");
    Into = GetTokenText();
    NextToken();
  };
  TVODExprTokenPtr Table = NewToken(ttTABLEREF);
  ReadName(Table->Name);
  if (!IsToken(u'.')) return Table;
  if (!Options.Has(poAllowSchemaQualifier)) Refuse(u"schema qualifier not allowed");
  NextToken();
  Table->SourceName = std::move(Table->Name);
  ReadName(Table->Name);
  if (IsToken(u'.')) {
    if (!Options.Has(poAllowDatabaseQualifier)) Refuse(u"database qualifier not allowed");
    NextToken();
    Table->DatabaseName = std::move(Table->SourceName);
    Table->SourceName = std::move(Table->Name);
    ReadName(Table->Name);
    return Table;
  }
  // Of two names, only the engine's own schemas are schemas; any other first
  // name is a database.
  if (!SameTextIgnoreCase(Table->SourceName, u"Information") && !SameTextIgnoreCase(Table->SourceName, u"Default")) {
    Table->DatabaseName = std::move(Table->SourceName);
    Table->SourceName.clear();
  }
  return Table;
}

void TVODExprParser::ParseCorrelationName(TVODExprToken& Token, bool Required) {
  static constexpr std::u16string_view kNotAliases[] = {
      u"SET",   u"LEFT",  u"RIGHT",          u"INNER",  u"JOIN",   u"ON",      u"WHERE",
      u"ORDER", u"GROUP", u"HAVING",         u"RANGE",  u"NOJOINOPTIMIZE", u"JOINOPTIMIZECOSTS",
      u"UNION", u"INTERSECT", u"EXCEPT",     u"DESCRIPTION", u"VERSION", u"ATTRIBUTES", u"WITH",
      u"WITHOUT"};
  if (SkipKeyword(u"AS")) {
    if (!IsName()) ExpectedItem(u"table or query correlation name");
    Token.CorrelationName = GetTokenText();
    NextToken();
    return;
  }
  bool Alias = IsName();
  for (std::u16string_view Word : kNotAliases) {
    if (Alias && IsKeyword(Word)) Alias = false;
  }
  // FULL before JOIN or OUTER starts a full join, which the engine refuses
  // with its own message; it must not pass as an alias named FULL.
  if (Alias && IsKeyword(u"FULL") && (PeekKeyword(u"JOIN") || PeekKeyword(u"OUTER"))) Alias = false;
  if (Alias) {
    Token.CorrelationName = GetTokenText();
    NextToken();
  } else if (Required) {
    ExpectedItem(u"table or query correlation name");
  }
}

TVODExprTokenPtr TVODExprParser::ParseGroupByItem(TVODParseOptions Options) {
  TVODExprTokenPtr Item = NewToken(ttSELECTCOLUMNREF);
  Item->AddArgument(ParseOrExpr(Options));
  if (IsKeyword(u"COLLATE")) {
    TVODExprTokenPtr Collate = NewToken(ttCLAUSE, toCOLLATE);
    NextToken();
    Collate->AddArgument(ParseCollationName());
    Item->AddArgument(std::move(Collate));
  } else {
    Item->AddArgument(nullptr);
  }
  return Item;
}

TVODExprTokenPtr TVODExprParser::ParseOrderByItem(TVODParseOptions Options) {
  TVODExprTokenPtr Item = ParseGroupByItem(Options);
  TVODExprTokenPtr Direction;
  if (IsKeyword(u"ASC") || IsKeyword(u"ASCENDING")) {
    Direction = NewToken(ttCLAUSE, toASC);
  } else if (IsKeyword(u"DESC") || IsKeyword(u"DESCENDING")) {
    Direction = NewToken(ttCLAUSE, toDESC);
  }
  if (Direction) NextToken();
  Item->AddArgument(std::move(Direction));
  return Item;
}

TVODExprTokenPtr TVODExprParser::ParseSetOperation(TVODParseOptions Options) {
  TVODTokenOperator Op = toNONE;
  if (IsKeyword(u"UNION")) {
    Op = toUNION;
  } else if (IsKeyword(u"EXCEPT")) {
    Op = toEXCEPT;
  } else if (IsKeyword(u"INTERSECT")) {
    Op = toINTERSECT;
  } else {
    return nullptr;
  }
  NextToken();
  if (SkipKeyword(u"ALL")) {
    Op = Op == toUNION ? toUNIONALL : Op == toEXCEPT ? toEXCEPTALL : toINTERSECTALL;
  }
  return ParseSetMember(Op, Options);
}

TVODExprTokenPtr TVODExprParser::ParseSetMember(TVODTokenOperator Op, TVODParseOptions Options) {
  const bool Parenthesised = SkipToken(u'(');
  StartLiteral();
  TVODExprTokenPtr Member = ParseQuery(Options - poAllowInto);
  Member->TokenConstant = EndLiteral();
  Member->Argument(query_slot::SetOperation)->TokenOperator = Op;
  if (Parenthesised) {
    Member->Parentheses = true;
    ReadToken(u')');
  }
  return Member;
}

TVODExprTokenPtr TVODExprParser::ParseRange(TVODParseOptions Options) {
  TVODExprTokenPtr Range = NewToken(ttCLAUSE, toRANGE);
  NextToken();
  Range->AddArgument(ParsePrimary(Options));
  if (SkipKeyword(u"TO")) {
    Range->AddArgument(ParsePrimary(Options));
  } else {
    Range->AddArgument(nullptr);
  }
  return Range;
}
