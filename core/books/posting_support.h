#pragma once

// What the postings of documents share: the journal role, written to a
// fixed line number of the document's journal rows, and the split of a
// document's taxes over its kinds of item.
//
// A posting works out its roles as plain values first (which line, which
// account, which side, or that the line must go), so the arithmetic is
// tested without the engine; WriteJournalRole then makes the journal say
// it.

#include <QString>
#include <QStringView>
#include <array>
#include <functional>

class TDataSet;
class TField;

// The field Name of D, found by name once per dataset and name and kept:
// events that run for every row of a save read and write the same fields
// of each, and finding a field by its name (a text made, then compared
// with each field's name in turn) cost more than reading it. Name must be
// a literal: its address is the key. A kept field is used only while the
// dataset still holds it at the same place under the same name, so a
// table closed and opened again is searched afresh; an unknown name
// raises as FieldByName does. User-interface thread only.
TField* KeptField(const TDataSet& D, const char* Name);
// The same for a field D may lack: none then, searched for again at the
// next call.
TField* KeptFieldIfAny(const TDataSet& D, const char* Name);
// KeptField, and whether the field holds text as a string field does,
// asked once for the field kept (and again when the field found in its
// place changed or is of another type). A walk that learns its fields at
// each save finds them here instead of by name.
struct TKeptFieldInfo {
  TField* Field;
  bool StringField;
};
TKeptFieldInfo KeptFieldInfo(const TDataSet& D, const char* Name);

// F->AsFloat(), read straight from the row where it holds a double: the
// walks read several amounts of every row, and the general read's way
// (through its conversions and its checks) cost twice the read itself.
// Any other kind, a null and a field the dataset cannot read so go the
// general way, with its answers and its errors.
double FieldFloat(const TField* F);
// F->AsString() == Text, answered from the stored units where they are
// Text's, without a copy of them; any other case (another text, a null, a
// text that opens with a byte-order mark, which a read drops) is read as
// text and compared.
bool FieldTextIs(const TField* F, QStringView Text);
// F->AsString(), answered with Last itself (shared, no copy of the units
// made) where the field holds Last's text: a walk reads the same text
// (the bill number, the unit, the currency) from row after row, and a
// comparison where the units stand costs less than the copy. Any other
// case is read as AsString reads it; an empty Last, or one that opens
// with a byte-order mark, is not compared.
QString FieldTextAsBefore(const TField* F, const QString& Last);

// One account role of a document's journal rows. Keep false: the role's
// condition failed and its row goes when it exists.
struct TJournalRole {
  int ItemNo = 0;
  bool Keep = false;
  QString AcCode;
  double Dr = 0;
  double Cr = 0;
};

// Writes a role through Jnl, which shows only the owner's rows (linked to
// the owner's header on SqNo): the row of the role's line number is edited
// when there is one, else inserted; a role that is not kept deletes it.
// Fill writes the owner's own fields (number, date, period, source ...) on
// a row about to be posted; the role's line number, account and amounts
// are written here. Find, when given, moves Jnl to the row of a line
// number and tells whether there is one, for a writer that found its rows
// once; else the row is searched for. Engine failures pass unchanged.
void WriteJournalRole(TDataSet& Jnl, const TJournalRole& Role, const std::function<void(TDataSet&)>& Fill,
                      const std::function<bool(TDataSet&, int)>& Find = {});

// The kinds of item a document's amounts are split by, in the order the
// tax remainder walks them.
enum TItemKindIndex { ikProduct = 0, ikService = 1, ikMaterial = 2, ikWip = 3 };

// The part of the taxes Tax carried by each kind's amount when prices
// include the tax: amount x Tax / ItemTotal, each rounded to cents, all 0
// when ItemTotal is 0. The last kind with a non-zero share takes the
// remainder so that the shares add up to Tax. When Tax is not 0 but every
// share rounds to 0, the last kind with a non-zero amount takes all of it,
// so the journal still balances.
std::array<double, 4> TaxShares(const std::array<double, 4>& Amounts, double Tax, double ItemTotal);
