#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "platform/data/db_types.h"

enum TIndexOption : uint8_t { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression };
using TIndexOptions = TSet<TIndexOption>;

// One index of a table: its fields ("A;B"), which of them sort descending
// and which compare without regard to case.
class TIndexDef {
 public:
  TIndexDef(QString name, QString fields, TIndexOptions options)
      : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}

  const QString& Name() const { return name_; }
  const QString& Fields() const { return fields_; }
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions v) { options_ = v; }
  const QString& DescFields() const { return descFields_; }
  void SetDescFields(const QString& v) { descFields_ = v; }
  const QString& CaseInsFields() const { return caseInsFields_; }
  void SetCaseInsFields(const QString& v) { caseInsFields_ = v; }

 private:
  QString name_, fields_;
  TIndexOptions options_;
  QString descFields_, caseInsFields_;
};

class TIndexDefs {
 public:
  TIndexDef* Add(const QString& name, const QString& fields, TIndexOptions options);
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  int IndexOf(const QString& name) const;  // case-insensitive; -1 when absent
  TIndexDef* Find(const QString& name) const;  // raises "Index 'X' not found"
  // The index whose leading fields are the given ones (names compared
  // without regard to case, blanks around ";" ignored); the primary index
  // first. Null when none.
  TIndexDef* GetIndexForFields(const QString& fields, bool caseInsensitive = false) const;
  TIndexDef* FindIndexForFields(const QString& fields) const;  // raises "No index for fields 'X'"
  void Clear() { items_.clear(); updated_ = false; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool v) { updated_ = v; }

 private:
  std::vector<std::unique_ptr<TIndexDef>> items_;
  bool updated_ = false;
};
