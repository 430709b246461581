#include "platform/data/index_defs.h"

#include <QStringList>

#include "platform/data/db_error.h"
#include "platform/rtl/text.h"

namespace {

QStringList SplitNames(const QString& list) {
  QStringList out;
  for (const QString& part : list.split(';')) {
    QString n = part.trimmed();
    if (!n.isEmpty()) out << n.toUpper();
  }
  return out;
}

}  // namespace

TIndexDef* TIndexDefs::Add(const QString& name, const QString& fields, TIndexOptions options) {
  if (IndexOf(name) >= 0) DatabaseError(QString("Duplicate index name '%1'").arg(name));
  items_.push_back(std::make_unique<TIndexDef>(name, fields, options));
  return items_.back().get();
}

int TIndexDefs::IndexOf(const QString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name().toStdU16String(), name.toStdU16String())) return i;
  return -1;
}

TIndexDef* TIndexDefs::Find(const QString& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseError(QString("Index '%1' not found").arg(name));
  return Items(i);
}

TIndexDef* TIndexDefs::GetIndexForFields(const QString& fields, bool caseInsensitive) const {
  QStringList wanted = SplitNames(fields);
  if (wanted.isEmpty()) return nullptr;
  auto matches = [&](const TIndexDef* d) {
    QStringList have = SplitNames(d->Fields());
    if (have.size() < wanted.size()) return false;
    for (int i = 0; i < wanted.size(); ++i)
      if (have[i] != wanted[i]) return false;
    return !caseInsensitive || d->Options().Contains(ixCaseInsensitive) ||
           !d->CaseInsFields().isEmpty();
  };
  for (const auto& d : items_)
    if (d->Options().Contains(ixPrimary) && matches(d.get())) return d.get();
  for (const auto& d : items_)
    if (matches(d.get())) return d.get();
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const QString& fields) const {
  TIndexDef* d = GetIndexForFields(fields);
  if (!d) DatabaseError(QString("No index for fields '%1'").arg(fields));
  return d;
}
