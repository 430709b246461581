/*
 * Supplies the default answers of a dataset that cannot run statements, and reads table names and
 * sort orders out of SQL text. The two readers share one path: Tokenize turns the text into a flat
 * list of tokens with their parenthesis depth, and they walk it by index, looking for clauses at
 * depth 0. Text they cannot reduce to one table or to plain fields gives an empty name or null
 * rather than an error.
 */
#include "platform/data/provider.h"

#include <QStringList>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/index_defs.h"

// ----------------------------------------------------------------- defaults

int32_t TProviderSupport::PSExecuteStatement(const QString&, TParams*, std::unique_ptr<TDataSet>*) {
  DatabaseError(QStringLiteral("This dataset does not run SQL statements"));
}

void TProviderSupport::PSExecute() { DatabaseError(QStringLiteral("This dataset has no command to execute")); }

// The default knows no source error code, so ErrorCode is 0. The code of Previous moves into
// PreviousError: after an error with code 5, the new one carries 0 and 5.
std::unique_ptr<EUpdateError> TProviderSupport::PSGetUpdateException(const std::exception& E,
                                                                     const EUpdateError* Previous) {
  QString Message;
  if (const auto* Own = dynamic_cast<const Exception*>(&E))
    Message = QString::fromStdU16String(Own->Message());
  else
    Message = QString::fromUtf8(E.what());
  return std::make_unique<EUpdateError>(Message, QString(), 0, Previous ? Previous->ErrorCode() : 0);
}

TParam* TProviderSupport::AddParam(const QString& Name, TParamType ParamType, TParams& Params) {
  // With ftUnknown the first non-null value given through SetValue can choose the type.
  return Params.CreateParam(TFieldType::ftUnknown, Name, ParamType);
}

// ----------------------------------------------------------------- reading SQL text

namespace {

// Just enough of SQL's lexical rules to find clauses: comments, quoted
// texts and names, words, numbers and single-character symbols, each with
// the parenthesis depth it stands at.
struct TSQLToken {
  enum TKind { Word, QuotedName, Number, Text, Symbol, End } Kind = End;
  QString Value;  // a quoted name without its quotes
  int Depth = 0;
};

bool IsWordStart(QChar C) { return C.isLetter() || C == u'_'; }
bool IsWordPart(QChar C) { return C.isLetterOrNumber() || C == u'_' || C == u'$'; }

// Reads up to the closing Quote; a doubled quote stands for one.
QString ReadQuoted(const QString& S, qsizetype& I, QChar Quote) {
  QString Result;
  ++I;
  while (I < S.size()) {
    if (S[I] == Quote) {
      if (I + 1 < S.size() && S[I + 1] == Quote) {
        Result += Quote;
        I += 2;
        continue;
      }
      ++I;
      break;
    }
    Result += S[I++];
  }
  return Result;
}

std::vector<TSQLToken> Tokenize(const QString& S) {
  std::vector<TSQLToken> Tokens;
  int Depth = 0;
  qsizetype I = 0;
  while (I < S.size()) {
    const QChar C = S[I];
    if (C.isSpace()) {
      ++I;
    } else if (C == u'-' && I + 1 < S.size() && S[I + 1] == u'-') {
      while (I < S.size() && S[I] != u'\n') ++I;
    } else if (C == u'/' && I + 1 < S.size() && S[I + 1] == u'*') {
      const qsizetype Close = S.indexOf(QStringLiteral("*/"), I + 2);
      // An unclosed comment swallows the rest of the text.
      I = Close < 0 ? S.size() : Close + 2;
    } else if (C == u'\'') {
      Tokens.push_back({TSQLToken::Text, ReadQuoted(S, I, C), Depth});
    } else if (C == u'"') {
      Tokens.push_back({TSQLToken::QuotedName, ReadQuoted(S, I, C), Depth});
    } else if (IsWordStart(C)) {
      const qsizetype Start = I;
      while (I < S.size() && IsWordPart(S[I])) ++I;
      Tokens.push_back({TSQLToken::Word, S.mid(Start, I - Start), Depth});
    } else if (C.isDigit()) {
      const qsizetype Start = I;
      while (I < S.size() && (S[I].isDigit() || S[I] == u'.')) ++I;
      Tokens.push_back({TSQLToken::Number, S.mid(Start, I - Start), Depth});
    } else {
      // The depth falls before ")" is stored and rises after "(" is stored, so both carry the
      // depth outside them and only what they enclose is deeper. In "(a)" the depths are 0, 1, 0.
      // A stray ")" cannot take it below 0.
      if (C == u')' && Depth > 0) --Depth;
      Tokens.push_back({TSQLToken::Symbol, QString(C), Depth});
      if (C == u'(') ++Depth;
      ++I;
    }
  }
  // Callers rely on this last token: they may look at Tokens[I + 1] once Tokens[I] is known to be
  // something other than End, and they need no bounds check at the end.
  Tokens.push_back({TSQLToken::End, QString(), 0});
  return Tokens;
}

bool IsWord(const TSQLToken& T, const char* Word) {
  // The kind is tested too, so a quoted "ORDER" is a name and not the keyword.
  return T.Kind == TSQLToken::Word && T.Value.compare(QLatin1String(Word), Qt::CaseInsensitive) == 0;
}
bool IsSymbol(const TSQLToken& T, char16_t C) { return T.Kind == TSQLToken::Symbol && T.Value == QChar(C); }

bool IsOneOf(const TSQLToken& T, std::initializer_list<const char*> Words) {
  for (const char* W : Words)
    if (IsWord(T, W)) return true;
  return false;
}

// Words after a table name that end it rather than name its alias.
const std::initializer_list<const char*> kClauseWords = {
    "WHERE", "GROUP", "ORDER",  "HAVING",  "UNION",   "EXCEPT", "INTERSECT", "JOIN", "INNER",
    "LEFT",  "RIGHT", "FULL",   "CROSS",   "NATURAL", "OUTER",  "ON",        "SET",  "VALUES",
    "TOP",   "LIMIT", "OFFSET", "RETURNS", "DEFAULT", "FOR",    "LOCKING",
};
// Each of these is in kClauseWords as well; otherwise "Items JOIN Lines" would take JOIN for an
// alias and the join would go unnoticed.
const std::initializer_list<const char*> kJoinWords = {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL",
                                                       "OUTER"};

bool IsName(const TSQLToken& T) { return T.Kind == TSQLToken::Word || T.Kind == TSQLToken::QuotedName; }

// A name with its qualifiers ("a"."b" or a.b), from Tokens[I]; I moves past
// it. Empty parts when there is no name there.
QStringList ReadName(const std::vector<TSQLToken>& Tokens, size_t& I) {
  QStringList Parts;
  if (!IsName(Tokens[I])) return Parts;
  Parts << Tokens[I++].Value;
  while (IsSymbol(Tokens[I], u'.') && IsName(Tokens[I + 1])) {
    Parts << Tokens[I + 1].Value;
    I += 2;
  }
  return Parts;
}

}  // namespace

QString GetTableNameFromSQL(const QString& SQL) {
  const std::vector<TSQLToken> Tokens = Tokenize(SQL);
  size_t I = 0;
  if (IsWord(Tokens[0], "SELECT")) {
    // A set operation at the outer level reads from more than one SELECT, so no single table can
    // be named. The search for FROM below skips deeper levels too: in "SELECT (SELECT COUNT(*)
    // FROM Lines) FROM Items" it stops at the second FROM.
    for (const TSQLToken& T : Tokens)
      if (T.Depth == 0 && IsOneOf(T, {"UNION", "EXCEPT", "INTERSECT"})) return QString();
    while (Tokens[I].Kind != TSQLToken::End && !(Tokens[I].Depth == 0 && IsWord(Tokens[I], "FROM"))) ++I;
    if (Tokens[I].Kind == TSQLToken::End) return QString();
    ++I;
  } else if (IsWord(Tokens[0], "INSERT") && IsWord(Tokens[1], "INTO")) {
    I = 2;
  } else if (IsWord(Tokens[0], "DELETE") && IsWord(Tokens[1], "FROM")) {
    I = 2;
  } else if (IsWord(Tokens[0], "UPDATE")) {
    I = 1;
  } else {
    return QString();
  }
  const QStringList Name = ReadName(Tokens, I);
  // A sub-query after FROM starts with "(", which is no name, and ends here.
  if (Name.isEmpty()) return QString();
  // An alias, then anything that brings a second table in.
  if (IsWord(Tokens[I], "AS") && IsName(Tokens[I + 1]))
    I += 2;
  else if (Tokens[I].Kind == TSQLToken::QuotedName || (Tokens[I].Kind == TSQLToken::Word && !IsOneOf(Tokens[I], kClauseWords)))
    ++I;
  if (IsSymbol(Tokens[I], u',') || IsOneOf(Tokens[I], kJoinWords)) return QString();
  return Name.join(QLatin1Char('.'));
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(const QString& SQL, const TDataSet& DataSet) {
  const std::vector<TSQLToken> Tokens = Tokenize(SQL);
  // The size of the list means "not found". The loop keeps the last ORDER BY at depth 0, so one
  // inside a sub-query is passed over.
  size_t I = Tokens.size();
  for (size_t K = 0; K + 1 < Tokens.size(); ++K)
    if (Tokens[K].Depth == 0 && IsWord(Tokens[K], "ORDER") && IsWord(Tokens[K + 1], "BY")) I = K + 2;
  if (I >= Tokens.size()) return nullptr;
  const TFields& Fields = DataSet.Fields();
  QStringList Names, Descending;
  for (;;) {
    QString Name;
    if (Tokens[I].Kind == TSQLToken::Number) {
      bool Ok = false;
      const int Position = Tokens[I++].Value.toInt(&Ok);
      // A position such as 1.5 fails the conversion, and 0 or 4 is out of range for three fields.
      if (!Ok || Position < 1 || Position > Fields.Count()) return nullptr;
      Name = Fields[Position - 1]->FieldName();
    } else {
      const QStringList Parts = ReadName(Tokens, I);
      if (Parts.isEmpty()) return nullptr;
      // The qualifier is dropped and the field's own spelling used, so i.name becomes Name. While
      // the dataset has no fields to check against, the name stays as written.
      Name = Parts.last();
      if (Fields.Count() > 0) {
        const TField* Field = Fields.FindField(Name);
        if (Field == nullptr) return nullptr;
        Name = Field->FieldName();
      }
    }
    if (IsWord(Tokens[I], "COLLATE") && IsName(Tokens[I + 1])) I += 2;
    bool Desc = false;
    if (IsOneOf(Tokens[I], {"DESC", "DESCENDING"})) {
      Desc = true;
      ++I;
    } else if (IsOneOf(Tokens[I], {"ASC", "ASCENDING"})) {
      ++I;
    }
    // Names holds every sort field in order, Descending the subset that runs downwards: "Name
    // DESC, SqNo" gives "Name;SqNo" and "Name".
    Names << Name;
    if (Desc) Descending << Name;
    if (IsSymbol(Tokens[I], u',')) {
      ++I;
      continue;
    }
    // The clause ends at the end of the text, a ";" or the next clause; an
    // operator or a call means an expression, which no index describes.
    if (Tokens[I].Kind == TSQLToken::End || IsSymbol(Tokens[I], u';') || Tokens[I].Kind == TSQLToken::Word)
      break;
    return nullptr;
  }
  auto Def = std::make_unique<TIndexDef>(QString(), Names.join(QLatin1Char(';')), TIndexOptions{});
  Def->SetDescFields(Descending.join(QLatin1Char(';')));
  return Def;
}
