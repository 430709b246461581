// Routines, blocks, declarations and the names procedural code uses.

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"
#include "engine/sql/validater.h"
#include "engine/sql/validater_types.h"

using namespace vtypes;

namespace {

// Each declared name of a block: variables, arrays, cursors, statements.
template <class Visit>
void ForEachDeclared(TVODExprToken* Block, Visit&& V) {
  // Calls the visitor with the declaration and the name, in source order. Missing lists and null
  // entries are passed over.
  TVODExprToken* Decls = Block->Argument(block_slot::Declarations);
  for (int32_t I = 0; Decls != nullptr && I < Decls->NumArguments(); ++I) {
    TVODExprToken* D = Decls->Argument(I);
    TVODExprToken* Names = D != nullptr ? D->Argument(declare_slot::Names) : nullptr;
    for (int32_t J = 0; Names != nullptr && J < Names->NumArguments(); ++J) {
      // A visitor that returns true ends the whole walk and not just the inner loop, so the first
      // match in the block wins.
      if (Names->Argument(J) != nullptr && V(D, Names->Argument(J))) return;
    }
  }
}

// Given a block, this yields the next one further out. The Resolve loops depend on that to move
// outward and to stop at null.
TVODExprToken* EnclosingBlock(const TVODExprToken* T) { return GetEnclosingBlockToken(T); }

}  // namespace

void TVODExprValidater::FillControls() {
  // The operators from toABORT to toWHILE have to be consecutive, since the distance from toABORT
  // is the table index.
  for (int32_t Op = toABORT; Op <= toWHILE; ++Op) FControlsTable[Op - toABORT] = &TVODExprValidater::ValidateControl;
  // A null entry makes ValidateControl return at once. Declarations, for example, are handled by
  // ValidateDeclarations when their block is entered.
  for (TVODTokenOperator Op : {toABORT, toCOMMIT, toDECLARE, toFOR, toROLLBACK}) FControlsTable[Op - toABORT] = nullptr;
}

// Parameters and the result get their types before the body is validated, because ResolveParam
// hands a parameter's type on to each reference in the body.
void TVODExprValidater::ValidateRoutine(TVODExprToken* Routine) {
  TVODExprToken* Params = Routine->Argument(routine_slot::Params);
  for (int32_t I = 0; Params != nullptr && I < Params->NumArguments(); ++I) {
    TVODExprToken* P = Params->Argument(I);
    if (P == nullptr) continue;
    if (TVODExprToken* Type = P->Argument(0)) {
      ValidateDataType(Type);
      P->AssignType(*Type);
    }
    // Compares with the earlier parameters only, so the error lands on the later one of two equal
    // names.
    for (int32_t J = 0; J < I; ++J) {
      if (Params->Argument(J) != nullptr && SameTextIgnoreCase(Params->Argument(J)->Name, P->Name)) {
        RaiseInvalidExpr(P, u"duplicate variable declaration " + P->Name + u" found");
      }
    }
  }
  TVODExprToken* Result = Routine->Argument(routine_slot::Result);
  // The result slot holds either the parameter itself or a node with the parameter as its first
  // argument.
  TVODExprToken* ResultParam = Result != nullptr && Result->TokenType != ttPARAM ? Result->Argument(0) : Result;
  if (ResultParam != nullptr && ResultParam->Argument(0) != nullptr) {
    ValidateDataType(ResultParam->Argument(0));
    ResultParam->AssignType(*ResultParam->Argument(0));
  }
  // An external routine ends here, after its parameters and result have been typed.
  if (Routine->Argument(routine_slot::External) != nullptr) return;
  TVODExprToken* Body = Routine->Argument(routine_slot::Body);
  if (Body == nullptr) return;
  ValidateBlock(Body);
  TVODExprToken* Return = Body->Argument(block_slot::Return);
  if (ResultParam != nullptr && Return != nullptr && Return->Argument(0) != nullptr) {
    // ValidateBlock has already validated the RETURN expression, so its type can be compared with
    // the result.
    CheckAssignment(Return->Argument(0), ResultParam);
  }
}

// Declarations come first, so that the names are typed and checked before any statement refers to
// them. Null is accepted, because callers pass body arguments without testing them.
void TVODExprValidater::ValidateBlock(TVODExprToken* Block) {
  if (Block == nullptr) return;
  ValidateDeclarations(Block);
  auto RunList = [&](TVODExprToken* List) {
    for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) {
      TVODExprToken* S = List->Argument(I);
      if (S == nullptr) continue;
      if (S->TokenType == ttBLOCK) {
        ValidateBlock(S);
      } else {
        ValidateControl(S);
      }
    }
  };
  RunList(Block->Argument(block_slot::Statements));
  if (Block->Argument(block_slot::Return) != nullptr) ValidateControl(Block->Argument(block_slot::Return));
  // The handler belongs to the same block and resolves names against the same declarations.
  RunList(Block->Argument(block_slot::Handler));
}

void TVODExprValidater::ValidateDeclarations(TVODExprToken* Block) {
  TVODExprToken* Decls = Block->Argument(block_slot::Declarations);
  if (Decls == nullptr) return;
  // First pass: types and defaults.
  for (int32_t I = 0; I < Decls->NumArguments(); ++I) {
    TVODExprToken* D = Decls->Argument(I);
    TVODExprToken* Names = D != nullptr ? D->Argument(declare_slot::Names) : nullptr;
    // Has to come before the next line, which reads the first name of the list.
    if (Names == nullptr || Names->NumArguments() == 0) continue;
    // The first name speaks for the whole list, since the parser gives all names of one
    // declaration the same type of token.
    const TVODTokenType Kind = Names->Argument(0)->TokenType;
    if (Kind != ttVARIABLE && Kind != ttARRAY) continue;
    TVODExprToken* Type = D->Argument(declare_slot::Type);
    if (Type != nullptr) ValidateDataType(Type);
    if (TVODExprToken* Size = D->Argument(declare_slot::Size)) {
      // The size must be a literal integer; CheckAssignTarget later reads its text to compare
      // array sizes.
      CheckTokenType(Size, {ttCONST});
      CheckType(Size, kInteger);
    }
    if (D->Argument(declare_slot::Default) != nullptr) ValidateExpr(D->Argument(declare_slot::Default));
    // ResolveVariable passes this type on to each reference, so it has to be set before the
    // statements are validated.
    for (int32_t J = 0; Type != nullptr && J < Names->NumArguments(); ++J) Names->Argument(J)->AssignType(*Type);
  }
  // Second pass: duplicates.
  TVODExprToken* Routine = GetEnclosingRoutineToken(Block);
  // Three separate name spaces, so a cursor and a variable may share a name. They start empty for
  // each block, which lets an inner block declare a name again that an outer block uses.
  std::vector<TVODExprToken*> Variables;
  std::vector<TVODExprToken*> Cursors;
  std::vector<TVODExprToken*> Statements;
  bool ResultCursor = false;
  for (int32_t I = 0; I < Decls->NumArguments(); ++I) {
    TVODExprToken* D = Decls->Argument(I);
    TVODExprToken* Names = D != nullptr ? D->Argument(declare_slot::Names) : nullptr;
    for (int32_t J = 0; Names != nullptr && J < Names->NumArguments(); ++J) {
      TVODExprToken* N = Names->Argument(J);
      auto Clash = [&](const std::vector<TVODExprToken*>& Earlier, const TVODExprToken* Name) {
        for (const TVODExprToken* E : Earlier) {
          if (SameTextIgnoreCase(E->Name, Name->Name)) return true;
        }
        return false;
      };
      if (N->TokenType == ttVARIABLE || N->TokenType == ttARRAY) {
        bool Duplicate = Clash(Variables, N);
        TVODExprToken* Params = Routine != nullptr ? Routine->Argument(routine_slot::Params) : nullptr;
        // Parameters count as variables at every depth: with a parameter a, no block of the
        // routine can declare a variable or an array named a, in any letter case.
        for (int32_t K = 0; Params != nullptr && K < Params->NumArguments(); ++K) {
          if (Params->Argument(K) != nullptr && SameTextIgnoreCase(Params->Argument(K)->Name, N->Name)) Duplicate = true;
        }
        if (Duplicate) RaiseInvalidExpr(N, u"duplicate variable declaration " + N->Name + u" found");
        Variables.push_back(N);
      } else if (N->TokenType == ttCURSOR) {
        if (Clash(Cursors, N)) RaiseInvalidExpr(N, u"duplicate cursor declaration " + N->Name + u" found");
        const bool WithReturn = N->Argument(0) != nullptr;
        // Catches a second result cursor within this block. The routine's own slot, tested further
        // down, catches one declared in another block.
        if (WithReturn && ResultCursor) {
          RaiseInvalidExpr(N, u"duplicate result cursor declaration " + N->Name + u" found");
        }
        TVODExprToken* For = N->Argument(1);
        // The name after FOR declares a statement of its own, so it clashes with an earlier
        // STATEMENT declaration or an earlier cursor that uses the same name.
        if (For != nullptr && Clash(Statements, For)) {
          RaiseInvalidExpr(For, u"duplicate statement declaration " + For->Name + u" found");
        }
        if (WithReturn && Routine != nullptr) {
          // The slot is filled during validation, so it has to be empty when validation of a
          // routine starts.
          if (Routine->Argument(routine_slot::ResultCursor) != nullptr) {
            RaiseInvalidExpr(N, u"duplicate result cursor declaration " + N->Name + u" found");
          }
          // The routine owns this new reference, while SourceToken only points to the statement
          // node that stays under the cursor declaration.
          auto Ref = std::make_unique<TVODExprToken>(ttSTATEMENTREF, toNONE);
          Ref->SourceToken = For;
          Ref->AssignPos(*N);
          Routine->SetArgument(routine_slot::ResultCursor, std::move(Ref));
        }
        ResultCursor = ResultCursor || WithReturn;
        Cursors.push_back(N);
        if (For != nullptr) Statements.push_back(For);
      } else if (N->TokenType == ttSTATEMENT) {
        if (Clash(Statements, N)) RaiseInvalidExpr(N, u"duplicate statement declaration " + N->Name + u" found");
        Statements.push_back(N);
      }
    }
  }
}

// Searches from the nearest block outward, so an inner declaration hides an outer one. On success
// the reference gets its final token type, its declaration and its data type.
bool TVODExprValidater::ResolveVariable(TVODExprToken* Ref, bool RaiseWhenMissing) {
  // Argument 0 of a reference is its subscript.
  const bool Indexed = Ref->Argument(0) != nullptr;
  for (TVODExprToken* Block = EnclosingBlock(Ref); Block != nullptr; Block = EnclosingBlock(Block)) {
    TVODExprToken* Found = nullptr;
    ForEachDeclared(Block, [&](TVODExprToken*, TVODExprToken* N) {
      if (!SameTextIgnoreCase(N->Name, Ref->Name)) return false;
      // A plain variable does not fit a subscript and is passed over, so a[1] can skip a variable
      // a in the inner block and reach an array a further out. An array fits with or without one.
      if (N->TokenType == ttARRAY || (N->TokenType == ttVARIABLE && !Indexed)) {
        Found = N;
        return true;
      }
      return false;
    });
    if (Found == nullptr) continue;
    // An array name without a subscript refers to the whole array, which CheckAssignTarget treats
    // apart from a single element.
    Ref->TokenType = Found->TokenType == ttARRAY ? (Indexed ? ttARRAYELEMENTREF : ttARRAYREF) : ttVARIABLEREF;
    Ref->SourceToken = Found;
    Ref->AssignType(*Found);
    return true;
  }
  if (RaiseWhenMissing) RaiseInvalidExpr(Ref, u"the referenced variable does not exist");
  return false;
}

bool TVODExprValidater::ResolveParam(TVODExprToken* Ref, bool RaiseWhenMissing) {
  // Looks only at the nearest enclosing routine; parameters of routines further out are not
  // searched.
  TVODExprToken* Routine = GetEnclosingRoutineToken(Ref);
  TVODExprToken* Params = Routine != nullptr ? Routine->Argument(routine_slot::Params) : nullptr;
  for (int32_t I = 0; Params != nullptr && I < Params->NumArguments(); ++I) {
    TVODExprToken* P = Params->Argument(I);
    if (P == nullptr || !SameTextIgnoreCase(P->Name, Ref->Name)) continue;
    Ref->TokenType = ttPARAMREF;
    Ref->SourceToken = P;
    Ref->AssignType(*P);
    return true;
  }
  if (RaiseWhenMissing) RaiseInvalidExpr(Ref, u"the referenced parameter does not exist");
  return false;
}

void TVODExprValidater::ValidateVariableRef(TVODExprToken* Token) {
  // Variables take precedence over parameters, and both searches are silent.
  if (ResolveVariable(Token, false) || ResolveParam(Token, false)) return;
  // Known to fail by now; it is repeated only to raise the error for a missing variable.
  ResolveVariable(Token, true);
}

// Finds the nearest cursor of that name. Other declared names are ignored, so a variable with the
// same name does not hide it.
void TVODExprValidater::ResolveCursor(TVODExprToken* Ref) {
  for (TVODExprToken* Block = EnclosingBlock(Ref); Block != nullptr; Block = EnclosingBlock(Block)) {
    TVODExprToken* Found = nullptr;
    ForEachDeclared(Block, [&](TVODExprToken*, TVODExprToken* N) {
      if (N->TokenType == ttCURSOR && SameTextIgnoreCase(N->Name, Ref->Name)) Found = N;
      return Found != nullptr;
    });
    if (Found != nullptr) {
      Ref->SourceToken = Found;
      return;
    }
  }
  RaiseInvalidExpr(Ref, u"the referenced cursor does not exist");
}

void TVODExprValidater::ResolveStatement(TVODExprToken* Ref) {
  for (TVODExprToken* Block = EnclosingBlock(Ref); Block != nullptr; Block = EnclosingBlock(Block)) {
    TVODExprToken* Found = nullptr;
    ForEachDeclared(Block, [&](TVODExprToken*, TVODExprToken* N) {
      // A statement can be declared by the FOR name of a cursor as well as by a STATEMENT
      // declaration. In the cursor case the reference points to the name node inside the cursor
      // and not to the cursor.
      if (N->TokenType == ttCURSOR && N->Argument(1) != nullptr && SameTextIgnoreCase(N->Argument(1)->Name, Ref->Name)) {
        Found = N->Argument(1);
      } else if (N->TokenType == ttSTATEMENT && SameTextIgnoreCase(N->Name, Ref->Name)) {
        Found = N;
      }
      return Found != nullptr;
    });
    if (Found != nullptr) {
      Ref->SourceToken = Found;
      return;
    }
  }
  RaiseInvalidExpr(Ref, u"the referenced statement does not exist");
}

// Links ITERATE, LEAVE and RETRY to the block or loop they act on, which is kept in SourceToken.
// An empty label takes the nearest candidate.
void TVODExprValidater::ResolveLabel(TVODExprToken* Stmt) {
  const std::u16string& Label = Stmt->Name;
  if (Stmt->TokenOperator == toRETRY) {
    TVODExprToken* Outer = nullptr;
    // RETRY goes to the outermost block, so the walk keeps the last block it meets. Its label
    // plays no part in the search.
    for (TVODExprToken* B = EnclosingBlock(Stmt); B != nullptr; B = EnclosingBlock(B)) Outer = B;
    if (Outer != nullptr) {
      Stmt->SourceToken = Outer;
      return;
    }
  } else {
    for (TVODExprToken* B = EnclosingBlock(Stmt); B != nullptr; B = EnclosingBlock(B)) {
      // Blocks that are not marked toNAMED are passed over here and can match only as the body of
      // a loop, below.
      if (B->TokenOperator == toNAMED && (Label.empty() || SameTextIgnoreCase(B->Name, Label))) {
        // Raised as soon as a named block matches, even if a loop encloses that block.
        if (Stmt->TokenOperator == toITERATE) {
          RaiseInvalidExpr(Stmt, u"ITERATE not allowed in non-looping statement block");
        }
        Stmt->SourceToken = B;
        return;
      }
      // A loop is recognised through its body block, whose parent is the loop or a clause under
      // it. For a LEAVE inside an IF inside a LOOP, the IF body leads through its clause to toIF,
      // which is no loop, so the walk goes on to the LOOP body.
      TVODExprToken* Holder = B->UpperToken();
      if (Holder != nullptr && Holder->TokenType == ttCLAUSE) Holder = Holder->UpperToken();
      if (Holder != nullptr && Holder->TokenType == ttCONTROL &&
          (Holder->TokenOperator == toLOOP || Holder->TokenOperator == toREPEAT || Holder->TokenOperator == toWHILE) &&
          (Label.empty() || SameTextIgnoreCase(Holder->Name, Label))) {
        Stmt->SourceToken = Holder;
        return;
      }
    }
  }
  RaiseInvalidExpr(Stmt, Label.empty() ? u"ITERATE or LEAVE not allowed outside of block"
                                       : u"the referenced label does not exist");
}

// Expects a target that has already been validated, because the reference types and SourceToken
// tested here are set when names are resolved. A null Source limits the work to the checks on the
// target.
void TVODExprValidater::CheckAssignTarget(TVODExprToken* Target, TVODExprToken* Source) {
  CheckTokenType(Target, {ttPARAMREF, ttARRAYREF, ttARRAYELEMENTREF, ttVARIABLEREF, ttROWCOLUMNREF});
  // Only parameters declared as OUTPUT or as both input and output can be written to.
  if (Target->TokenType == ttPARAMREF && Target->SourceToken != nullptr &&
      Target->SourceToken->TokenOperator != toOUTPUT && Target->SourceToken->TokenOperator != toINPUTOUTPUT) {
    RaiseInvalidExpr(Target, u"a value cannot be assigned to an INPUT parameter");
  }
  if (Target->TokenType == ttROWCOLUMNREF && Target->SourceToken != nullptr) {
    // Climbs from the row's node to the trigger that holds it. When there is none, the
    // restrictions below do not apply.
    TVODExprToken* Routine = Target->SourceToken->UpperToken();
    while (Routine != nullptr && Routine->TokenType != ttTRIGGER) Routine = Routine->UpperToken();
    if (Routine != nullptr) {
      const TVODTokenOperator K = Routine->TokenOperator;
      bool Allowed = false;
      // Which row may be written to depends on the trigger kind. A row with TokenID 1 is writable
      // in the listed before and error triggers, and any other row only in the two load triggers.
      if (Target->SourceToken->TokenID == 1) {
        Allowed = K == toBEFOREALL || K == toBEFOREINSERT || K == toBEFORELOAD || K == toBEFOREUPDATE ||
                  K == toERRORALL || K == toERRORINSERT || K == toERRORLOAD || K == toERRORUPDATE;
      } else {
        Allowed = K == toBEFORELOAD || K == toERRORLOAD;
      }
      if (!Allowed) RaiseInvalidExpr(Target, u"a value cannot be assigned to this column reference");
    }
  }
  if (Source == nullptr) return;
  const bool TA = Target->TokenType == ttARRAYREF;
  const bool SA = Source->TokenType == ttARRAYREF;
  // A whole array can be assigned only from a whole array; an element counts as a single value.
  // The error is placed on whichever side is the array.
  if (TA != SA) RaiseInvalidExpr(TA ? Target : Source, u"invalid array assignment");
  if (TA) {
    auto SizeOf = [](const TVODExprToken* Ref) -> int64_t {
      const TVODExprToken* Name = Ref->SourceToken;
      // Two steps up from the name: first the list of names, then the declaration that holds the
      // size.
      const TVODExprToken* Decl = Name != nullptr && Name->UpperToken() != nullptr ? Name->UpperToken()->UpperToken() : nullptr;
      const TVODExprToken* Size = Decl != nullptr ? Decl->Argument(declare_slot::Size) : nullptr;
      // -1 stands for an unknown size, whether the declaration has none or its text cannot be read
      // as a number.
      if (Size == nullptr) return -1;
      int64_t V = -1;
      try {
        V = TextToInt(Size->TokenConstant);
      } catch (...) {
        V = -1;
      }
      return V;
    };
    const int64_t TS = SizeOf(Target);
    const int64_t SS = SizeOf(Source);
    // An array declared without a size takes any array.
    if (TS >= 0 && SS >= 0 && TS < SS) RaiseInvalidExpr(Source, u"maximum array cardinality exceeded");
  }
}

void TVODExprValidater::ValidateCall(TVODExprToken* Stmt) {
  TVODExprToken* Proc = Stmt->Argument(0);
  if (Proc == nullptr) return;
  TVODExprToken* Routine = nullptr;
  // A call to the routine being validated, or to one that encloses it, is matched by name here. It
  // then uses the parameter list in the tree, and BindReference is skipped.
  for (TVODExprToken* R = GetEnclosingRoutineToken(Stmt); R != nullptr; R = GetEnclosingRoutineToken(R)) {
    if (SameTextIgnoreCase(R->Name, Proc->Name)) {
      Routine = R;
      break;
    }
  }
  if (Routine == nullptr) {
    if (FExpr != nullptr) FExpr->BeginReadQualifiedDatabase(Proc);
    BindReference(Proc, ttPROCREF);
  }
  // All arguments are validated before the loop below compares them with the parameters, because
  // that comparison needs their types.
  for (int32_t I = 0; I < Proc->NumArguments(); ++I) ValidateExpr(Proc->Argument(I));
  for (int32_t I = 0; I < Proc->NumArguments(); ++I) {
    TVODExprToken* A = Proc->Argument(I);
    // Keeps a parameter obtained from FExpr alive until CheckAssignment is done with it. Param is
    // only a plain pointer to it, or to a node of the tree.
    TVODExprTokenPtr Owned;
    TVODExprToken* Param = nullptr;
    if (Routine != nullptr) {
      Param = Routine->Argument(routine_slot::Params) != nullptr ? Routine->Argument(routine_slot::Params)->Argument(I)
                                                                 : nullptr;
    } else if (FExpr != nullptr) {
      Owned = FExpr->GetProcedureParam(Proc->Name, I);
      Param = Owned.get();
    }
    // No parameter at this position means too many arguments: a call with two arguments to a
    // procedure with one parameter is refused at the second.
    if (Param == nullptr) RaiseInvalidExpr(A, u"invalid number of parameters specified");
    CheckAssignment(A, Param);
  }
  // Reached only when every argument has passed, since the checks above leave by raising.
  if (FExpr != nullptr) FExpr->ProcedureFound(Proc);
}

// Entry point for anything that can stand in a statement list. Blocks, queries and other SQL
// statements are passed on to their own validation, and what is left is handled by operator.
void TVODExprValidater::ValidateControl(TVODExprToken* Stmt) {
  if (Stmt == nullptr) return;
  if (Stmt->TokenType == ttBLOCK) {
    ValidateBlock(Stmt);
    return;
  }
  if (Stmt->TokenType == ttDYNSTATEMENT || Stmt->TokenType == ttQUERY) {
    // A statement inside a routine is validated as it would be alone.
    if (Stmt->TokenType == ttQUERY) {
      ValidateQuery(Stmt);
    } else if (IsStatementOp(Stmt->TokenOperator) && FStatementsTable[Stmt->TokenOperator - toALTER] != nullptr) {
      (this->*FStatementsTable[Stmt->TokenOperator - toALTER])(Stmt);
    }
    return;
  }
  const TVODTokenOperator Op = Stmt->TokenOperator;
  // The range test has to come first, as the operator is then used as a table index.
  if (!IsControlOp(Op) || FControlsTable[Op - toABORT] == nullptr) return;
  auto Arg = [Stmt](int32_t I) { return Stmt->Argument(I); };
  auto ValidateEach = [&](TVODExprToken* List) {
    for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) ValidateExpr(List->Argument(I));
  };
  auto Condition = [&](TVODExprToken* C) {
    // The ELSE branch of IF and CASE has a null condition.
    if (C == nullptr) return;
    ValidateExpr(C);
    CheckType(C, kBooleanOrInteger);
  };
  switch (Op) {
    case toSET:
      for (int32_t I = 0; I < Stmt->NumArguments(); ++I) {
        TVODExprToken* Pair = Arg(I);
        if (Pair == nullptr) continue;
        ValidateExpr(Pair->LeftToken());
        ValidateExpr(Pair->RightToken());
        // The two checks take their arguments in opposite order: CheckAssignment takes the value
        // first and CheckAssignTarget the target first. Both need the two sides validated
        // beforehand.
        CheckAssignment(Pair->RightToken(), Pair->LeftToken());
        CheckAssignTarget(Pair->LeftToken(), Pair->RightToken());
      }
      break;
    case toSETLOGMSG:
    case toSETSTATUSMSG:
      ValidateExpr(Arg(0));
      CheckType(Arg(0), kText);
      break;
    case toSETPROGRESS:
      ValidateExpr(Arg(0));
      CheckType(Arg(0), kNumeric);
      break;
    case toRAISE:
      // A bare RAISE has an empty argument 0 and nothing to check.
      if (Arg(0) != nullptr) {
        ValidateExpr(Arg(0));
        ValidateExpr(Arg(1));
        CheckType(Arg(0), kInteger);
        CheckType(Arg(1), kCharacterOrClob);
      }
      break;
    case toIF:
    case toCASE: {
      // One path serves both statements, because the parser has already turned CASE a WHEN 1 into
      // the condition a = 1.
      TVODExprToken* Conds = Arg(0);
      TVODExprToken* Bodies = Arg(1);
      for (int32_t I = 0; Conds != nullptr && I < Conds->NumArguments(); ++I) Condition(Conds->Argument(I));
      for (int32_t I = 0; Bodies != nullptr && I < Bodies->NumArguments(); ++I) ValidateBlock(Bodies->Argument(I));
      break;
    }
    case toLOOP: ValidateBlock(Arg(0)); break;
    case toREPEAT:
      // The argument positions differ between the loops and follow ParseLoop: the body is argument
      // 0 for REPEAT but argument 1 for WHILE.
      ValidateBlock(Arg(0));
      Condition(Arg(1));
      break;
    case toWHILE:
      Condition(Arg(0));
      ValidateBlock(Arg(1));
      break;
    case toITERATE:
    case toLEAVE:
    case toRETRY: ResolveLabel(Stmt); break;
    case toRETURN: ValidateExpr(Arg(0)); break;
    case toCALL: ValidateCall(Stmt); break;
    case toUSEDB:
      if (FExpr != nullptr) FExpr->BeginReadDatabase(Arg(0));
      break;
    case toSTARTTRANS:
      // The list is null when the statement has no ON TABLES part. Each table is given as a text
      // value, not as a table reference.
      for (int32_t I = 0; Arg(0) != nullptr && I < Arg(0)->NumArguments(); ++I) ValidateTextOperand(Arg(0)->Argument(I));
      break;
    case toEXECUTEIMMEDIATE:
      ValidateTextOperand(Arg(0));
      ValidateEach(Arg(1));
      break;
    case toPREPARE:
      ValidateExpr(Arg(0));
      ValidateTextOperand(Arg(1));
      break;
    case toEXECUTE:
    case toOPEN:
      ValidateExpr(Arg(0));
      ValidateEach(Arg(1));
      break;
    case toFETCH: ValidateFetch(Stmt); break;
    case toINSERTCURSOR:
    case toUPDATECURSOR: ValidateCursorValues(Stmt); break;
    default:
      // The cursor and statement forms validate each of their operands.
      for (int32_t I = 0; I < Stmt->NumArguments(); ++I) {
        TVODExprToken* A = Arg(I);
        if (A == nullptr) continue;
        // Lists sit in a clause, so their members are validated one level further down.
        if (A->TokenType == ttCLAUSE) {
          for (int32_t J = 0; J < A->NumArguments(); ++J) ValidateExpr(A->Argument(J));
        } else {
          ValidateExpr(A);
        }
      }
      break;
  }
}

// A table name, statement text or SQL text given as a value.
void TVODExprValidater::ValidateTextOperand(TVODExprToken* Token) {
  // Null is allowed: FETCH and INSERT without a column list have pairs with no column.
  if (Token == nullptr) return;
  ValidateExpr(Token);
  CheckType(Token, kCharacterOrClob);
}

void TVODExprValidater::ValidateFetch(TVODExprToken* Stmt) {
  TVODExprToken* Orientation = Stmt->Argument(0);
  // These equal the codes that ParseFetch stores, the position in its table of words plus one, and
  // must change together with that table.
  constexpr int32_t kAbsolute = 5;
  constexpr int32_t kRelative = 6;
  if (Orientation != nullptr && (Orientation->TokenID == kAbsolute || Orientation->TokenID == kRelative) &&
      Orientation->Argument(0) != nullptr) {
    // Only these two orientations have an operand, the row number or distance, which must be an
    // integer.
    ValidateExpr(Orientation->Argument(0));
    CheckType(Orientation->Argument(0), kInteger);
  }
  ValidateExpr(Stmt->Argument(1));
  TVODExprToken* Pairs = Stmt->Argument(2);
  for (int32_t I = 0; Pairs != nullptr && I < Pairs->NumArguments(); ++I) {
    TVODExprToken* Pair = Pairs->Argument(I);
    if (Pair == nullptr) continue;
    TVODExprToken* Column = Pair->LeftToken();
    TVODExprToken* Target = Pair->RightToken();
    ValidateTextOperand(Column);
    // A pair without a target comes from a column list longer than the INTO list: (k, l) INTO x
    // leaves l alone, and the error is placed on l.
    if (Target == nullptr) {
      RaiseInvalidExpr(Column, u"the number of FETCH target variables does not match the number of columns");
    }
    ValidateExpr(Target);
    // The column name serves as the source. As a text value it is not an array, so a whole array
    // is refused as its target. With no column the source is null and only the target is checked.
    CheckAssignTarget(Target, Column);
  }
}

// INSERT INTO cursor and UPDATE cursor: column names paired with values.
void TVODExprValidater::ValidateCursorValues(TVODExprToken* Stmt) {
  ValidateExpr(Stmt->Argument(0));
  TVODExprToken* Pairs = Stmt->Argument(1);
  for (int32_t I = 0; Pairs != nullptr && I < Pairs->NumArguments(); ++I) {
    TVODExprToken* Pair = Pairs->Argument(I);
    if (Pair == nullptr) continue;
    TVODExprToken* Column = Pair->LeftToken();
    ValidateTextOperand(Column);
    // Arises only for INSERT, when the column list is longer than the VALUES list; the parser
    // always completes the pairs of UPDATE.
    if (Pair->RightToken() == nullptr) {
      RaiseInvalidExpr(Column, u"the number of INSERT values does not match the number of columns");
    }
    // Only the value itself is validated. The column is known just as a text here, so there is no
    // column type to compare it with.
    ValidateExpr(Pair->RightToken());
  }
}
