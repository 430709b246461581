#pragma once

// The values that live only while a statement, routine, script, trigger or
// job runs: parameters, variables and arrays, references to the current
// row, to trigger rows and to the select list, row value constructors and
// the per-group stores of aggregates.
//
// Each is made by the local evaluator on a token's first use and kept in
// that token (or on the evaluator's value stack while an inner invocation
// of the same routine runs). Reference values hold no data: every read and
// write goes to the value GetReferencedValue finds at that moment, and so
// do the value errors, so a failed write names the variable, parameter or
// column that refused it.
//
// One session, one thread; nothing here is locked.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/values.h"
#include "engine/foundation/vod_value.h"
#include "engine/sql/sql_token.h"

class TVODLocalExprEvaluator;
class TVODRowValues;

// Copies data type, sub-type, length (text and bytes), scale and collation.
void CopyTokenType(TVODValue& Value, const TVODExprToken& Token);

// The common part of the reference classes: the token, the evaluator and
// value errors raised by the value referred to.
class TVODLocalReferenceValue : public TVODReferenceValue {
 public:
  TVODLocalReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token, int32_t CharacterSetToUse);

  TVODExprToken* Token() const { return FToken; }
  TVODLocalExprEvaluator* Evaluator() const { return FEvaluator; }

  [[noreturn]] void RaiseTruncationError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] void RaiseRangeError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] void RaiseConversionError(const std::u16string& ValueText, bool NameValue) override;

 protected:
  // Type fields only: the length is always the referenced value's.
  void TakeType(const TVODExprToken& From);
  // The value of Source, made first when the source has none yet.
  TVODValue* SourceValue(TVODExprToken* Source);

 private:
  TVODLocalExprEvaluator* FEvaluator;
  TVODExprToken* FToken;
};

class TVODRoutineParamValue : public TVODParamValue {
 public:
  TVODRoutineParamValue(int32_t CharacterSetToUse, TVODExprToken* Token);
  TVODExprToken* Token() const { return FToken; }

 private:
  TVODExprToken* FToken;
};

class TVODDynamicParamValue : public TVODRoutineParamValue {
 public:
  using TVODRoutineParamValue::TVODRoutineParamValue;
};

class TVODRoutineParamReferenceValue : public TVODLocalReferenceValue {
 public:
  TVODRoutineParamReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                 int32_t CharacterSetToUse);
  TVODValue* GetReferencedValue() override;
  int32_t ParamType();
};

class TVODDynamicParamReferenceValue : public TVODRoutineParamReferenceValue {
 public:
  using TVODRoutineParamReferenceValue::TVODRoutineParamReferenceValue;
  // Takes data type, sub-type and scale from the referenced value again.
  void UpdateTypeInformation();
};

// A declared variable, and every element of an array.
class TVODVariableValue : public TVODContainedValue {
 public:
  TVODVariableValue(int32_t CharacterSetToUse, TVODExprToken* Token);
  TVODExprToken* Token() const { return FToken; }
  bool UseDefinedLength() const override { return true; }

  [[noreturn]] void RaiseTruncationError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] void RaiseRangeError(const std::u16string& ValueText, bool NameValue) override;
  [[noreturn]] void RaiseConversionError(const std::u16string& ValueText, bool NameValue) override;

 private:
  TVODExprToken* FToken;
};

class TVODVariableReferenceValue : public TVODLocalReferenceValue {
 public:
  TVODVariableReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                             int32_t CharacterSetToUse);
  TVODValue* GetReferencedValue() override;
};

// The elements of one ARRAY variable. The declared size is a bound, not an
// allocation: an element is made on first use and the storage grows only
// to the highest element used, so a large declared size costs nothing.
class TVODArrayValues {
 public:
  TVODArrayValues(int32_t CharacterSetToUse, int32_t MaximumCardinality, TVODExprToken* Token);

  int32_t MaximumCardinality() const { return FMaximum; }
  // The highest element made (0 when none).
  int32_t Cardinality() const { return static_cast<int32_t>(FElements.size()); }
  // REQUIRES: 1 <= Index <= MaximumCardinality.
  TVODVariableValue* Element(int32_t Index);
  // The element when it has been made, else null.
  TVODVariableValue* Existing(int32_t Index) const;
  void Clear() { FElements.clear(); }

 private:
  int32_t FCharacterSet;
  int32_t FMaximum;
  TVODExprToken* FToken;
  std::vector<std::unique_ptr<TVODVariableValue>> FElements;
};

class TVODArrayValuesValue : public TVODContainedValue {
 public:
  TVODArrayValuesValue(int32_t CharacterSetToUse, TVODExprToken* Token);
  TVODExprToken* Token() const { return FToken; }
  TVODArrayValues& ArrayValues() { return *FArrayValues; }
  bool UseDefinedLength() const override { return true; }

  // Elements from 1; any other index raises the array's index error.
  TVODValue* GetValue(int32_t Index);
  int32_t GetCardinality() const { return FArrayValues->Cardinality(); }
  // From another array: the same elements, element by element. From any
  // other value: that value in every element up to the declared size (for
  // an array declared without a size, in every element made so far).
  void Assign(TVODValue& FromValue) override;
  [[noreturn]] void RaiseIndexError(int32_t Index);

 private:
  TVODExprToken* FToken;
  bool FSized;
  std::unique_ptr<TVODArrayValues> FArrayValues;
};

class TVODArrayValuesReferenceValue : public TVODLocalReferenceValue {
 public:
  TVODArrayValuesReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                int32_t CharacterSetToUse);
  TVODValue* GetReferencedValue() override;
  TVODArrayValuesValue* Array();
  int32_t GetCardinality() { return Array()->GetCardinality(); }
  void Assign(TVODValue& FromValue) override;
};

class TVODArrayElementReferenceValue : public TVODLocalReferenceValue {
 public:
  TVODArrayElementReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                 int32_t CharacterSetToUse);
  // Evaluates the subscript on every access.
  TVODValue* GetReferencedValue() override;

 private:
  TVODExprToken* FIndexToken;
};

// OLDROW / NEWROW of a trigger. The trigger runner sets RowValues; while
// no row applies it is null.
class TVODRowVariableValue : public TVODReferenceValue {
 public:
  TVODRowVariableValue(int32_t CharacterSetToUse, TVODExprToken* Token);
  TVODExprToken* Token() const { return FToken; }
  TVODRowValues* RowValues = nullptr;
  // A row variable stands for no single value; reading it as one reads
  // NULL rather than following a null pointer.
  TVODValue* GetReferencedValue() override { return &FNone; }

 private:
  TVODExprToken* FToken;
  TVODContainedValue FNone;
};

// A row value constructor: its elements are the values of the token's
// arguments.
class TVODRowValueValue : public TVODContainedValue {
 public:
  TVODRowValueValue(int32_t CharacterSetToUse, TVODExprToken* Token);
  TVODExprToken* Token() const { return FToken; }

  bool GetAnyNull() override;
  // Every element NULL except constants.
  void Clear() override;
  void Assign(TVODValue& FromValue) override;
  // Element by element against another row value; against anything else -1.
  int32_t Compare(TVODValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                  int32_t CompareCollation) override;

 private:
  TVODValue* Element(int32_t Index) const;
  TVODExprToken* FToken;
};

// The value of a FROM table of a running query: the row the query's walk
// stands on. A table of an outer join that matched nothing stands on a row
// whose every column is NULL. Set by the query manager; null while the
// query does not run.
class TVODCursorValue final : public TVODContainedValue {
 public:
  TVODCursorValue(int32_t CharacterSetToUse, TVODExprToken* Token)
      : TVODContainedValue(CharacterSetToUse), FToken(Token) {}
  TVODExprToken* Token() const { return FToken; }
  TVODRowValues* Row = nullptr;
  // live results: the row the result's cursor stands on, read by the
  // table's columns when no walk or row check supplies a row
  TVODRowValues* ActiveRow = nullptr;

 private:
  TVODExprToken* FToken;
};

class TVODColumnReferenceValue : public TVODLocalReferenceValue {
 public:
  TVODColumnReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                           int32_t CharacterSetToUse);
  TVODValue* GetReferencedValue() override;
  [[noreturn]] void RaiseRowNotAvailable(const std::u16string& RowName);
};

class TVODSelectColumnReferenceValue : public TVODLocalReferenceValue {
 public:
  TVODSelectColumnReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                 int32_t CharacterSetToUse);
  TVODValue* GetReferencedValue() override;
};

// Sorted copies of the values an aggregate has seen in one group.
class TVODAggregateValues {
 public:
  explicit TVODAggregateValues(int32_t CharacterSetToUse) : FCharacterSet(CharacterSetToUse) {}

  int32_t NumValues() const { return static_cast<int32_t>(FValues.size()); }
  TVODValue* Values(int32_t Index) const { return FValues[static_cast<size_t>(Index)].get(); }
  // Stores a copy at its sorted place unless Distinct and an equal value is
  // there; true exactly when no equal value was stored before.
  bool AddValue(TVODValue& ValueToAdd, bool Distinct);
  std::u16string GetValuesAsString(const std::u16string& Delimiter);
  // The length GetValuesAsString's text would have, found without it.
  int64_t ValuesTextLength(const std::u16string& Delimiter);
  void FreeValues() { FValues.clear(); }

 private:
  int32_t FCharacterSet;
  std::vector<std::unique_ptr<TVODContainedValue>> FValues;
};

// The result column of an aggregate in the current result row, and the
// per-group stores of DISTINCT and ORDERED aggregates.
class TVODAggregateFunctionReferenceValue : public TVODLocalReferenceValue {
 public:
  TVODAggregateFunctionReferenceValue(TVODLocalExprEvaluator* EvaluatorToUse, TVODExprToken* Token,
                                      int32_t CharacterSetToUse);
  TVODValue* GetReferencedValue() override;
  bool AddValue(TVODValue& ValueToAdd, bool Distinct);
  std::u16string GetValuesAsString(const std::u16string& Delimiter);
  int64_t ValuesTextLength(const std::u16string& Delimiter);

 private:
  TVODAggregateValues& GroupValues();
  int32_t ResultPosition() const;

  // Keyed by the result row's identifier (its item 0), which is unique per
  // result row and so per group.
  std::map<int64_t, std::unique_ptr<TVODAggregateValues>> FGroups;
};
