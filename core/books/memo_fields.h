#pragma once

// Field access shared by the memo rules' files: a null reads as 0, empty
// or False, as the rules treat it.

#include <QString>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"

namespace memo_fields {

inline TField* F(const TDataSet& D, const char* Name) { return D.FieldByName(QString::fromLatin1(Name)); }
inline double Num(const TDataSet& D, const char* Name) {
  const TField* Fd = F(D, Name);
  return Fd->IsNull() ? 0.0 : Fd->AsFloat();
}
inline QString Str(const TDataSet& D, const char* Name) { return F(D, Name)->AsString(); }
inline bool Bool(const TDataSet& D, const char* Name) {
  const TField* Fd = F(D, Name);
  return !Fd->IsNull() && Fd->AsBoolean();
}
inline void SetNum(const TDataSet& D, const char* Name, double V) { F(D, Name)->SetAsFloat(V); }
inline void SetStr(const TDataSet& D, const char* Name, const QString& V) { F(D, Name)->SetAsString(V); }
inline void SetBool(const TDataSet& D, const char* Name, bool V) { F(D, Name)->SetAsBoolean(V); }
inline bool Editing(const TDataSet& D) { return D.State() == dsEdit || D.State() == dsInsert; }

// Walks every row of a table from the first, keeping its place and its
// controls still.
template <class Visit>
void Walk(TDataSet& T, Visit&& Visitor) {
  const TBookmark Here = T.IsEmpty() ? TBookmark{} : T.GetBookmark();
  T.DisableControls();
  try {
    for (T.First(); !T.Eof(); T.Next()) Visitor();
  } catch (...) {
    T.EnableControls();
    throw;
  }
  if (!Here.empty() && T.BookmarkValid(Here)) T.GotoBookmark(Here);
  T.EnableControls();
}

}  // namespace memo_fields
