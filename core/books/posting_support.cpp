#include "core/books/posting_support.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "core/base/shared_routines.h"
#include "platform/data/dataset.h"
#include "platform/data/fields.h"

double FieldFloat(const TField* F) {
  const TDataSet* D = F->DataSet();
  TFieldScalar Stored;
  if (D != nullptr && D->ReadFieldScalar(F, Stored) == TFieldRead::Value && Stored.Kind == VarType::Double)
    return Stored.Real;
  return F->AsFloat();
}

namespace {

// Whether the dataset of F says, from the stored units, that F's text is
// Text; false where it cannot tell (a null, a text a read would change).
bool StoredTextIs(const TField* F, QStringView Text) {
  const TDataSet* D = F->DataSet();
  const bool Marked = !Text.isEmpty() && (Text.front() == u'\uFEFF' || Text.front() == u'\uFFFE');
  bool Same = false;
  return D != nullptr && !Marked &&
         D->SameFieldText(F, std::u16string_view(Text.utf16(), static_cast<size_t>(Text.size())), Same) ==
             TFieldRead::Value &&
         Same;
}

}  // namespace

bool FieldTextIs(const TField* F, QStringView Text) { return StoredTextIs(F, Text) || F->AsString() == Text; }

QString FieldTextAsBefore(const TField* F, const QString& Last) {
  if (!Last.isEmpty() && StoredTextIs(F, Last)) return Last;
  return F->AsString();
}

void WriteJournalRole(TDataSet& Jnl, const TJournalRole& Role, const std::function<void(TDataSet&)>& Fill,
                      const std::function<bool(TDataSet&, int)>& Find) {
  const bool Found = Find ? Find(Jnl, Role.ItemNo)
                          : Jnl.Locate(QStringLiteral("ItemNo"), Variant(static_cast<double>(Role.ItemNo)), {});
  if (!Role.Keep) {
    if (Found) Jnl.Delete();
    return;
  }
  if (Found) {
    Jnl.Edit();
  } else {
    Jnl.Append();
    Jnl.FieldByName(QStringLiteral("ItemNo"))->SetAsFloat(Role.ItemNo);
  }
  try {
    if (Fill) Fill(Jnl);
    Jnl.FieldByName(QStringLiteral("AcCode"))->SetAsString(Role.AcCode);
    Jnl.FieldByName(QStringLiteral("Dr"))->SetAsFloat(Role.Dr);
    Jnl.FieldByName(QStringLiteral("Cr"))->SetAsFloat(Role.Cr);
    Jnl.Post();
  } catch (...) {
    if (Jnl.State() == dsEdit || Jnl.State() == dsInsert) Jnl.Cancel();
    throw;
  }
}

std::array<double, 4> TaxShares(const std::array<double, 4>& Amounts, double Tax, double ItemTotal) {
  std::array<double, 4> Shares{};
  if (ItemTotal == 0) return Shares;
  for (int K = 0; K < 4; ++K) Shares[K] = RoundMoney(Amounts[K] * Tax / ItemTotal);
  int Last = -1;
  for (int K = 0; K < 4; ++K)
    if (Shares[K] != 0) Last = K;
  if (Last < 0) {
    // Every share rounded away: the tax still has to come out of some
    // sales line, or the memo's rows would not balance.
    if (Tax == 0) return Shares;
    for (int K = 0; K < 4; ++K)
      if (Amounts[K] != 0) Last = K;
    if (Last < 0) return Shares;
  }
  double Others = 0;
  for (int K = 0; K < Last; ++K) Others += Shares[K];
  Shares[Last] = RoundMoney(Tax - Others);
  return Shares;
}

namespace {

struct TKeptField {
  int Index = -1;
  TField* Field = nullptr;
  QString FieldName;
  // Whether Field is a string field, once asked (-1: not yet), for the
  // type it had then.
  int8_t StringField = -1;
  TFieldType Type = TFieldType::ftUnknown;
};
struct TKeptFieldKey {
  const TDataSet* D;
  const char* Name;
  bool operator==(const TKeptFieldKey&) const = default;
};
struct TKeptFieldHash {
  size_t operator()(const TKeptFieldKey& K) const {
    return std::hash<const void*>()(K.D) ^ (std::hash<const void*>()(K.Name) << 1);
  }
};
thread_local std::unordered_map<TKeptFieldKey, TKeptField, TKeptFieldHash> KeptFields;

// The entries of the map asked for last, by a few bits of their key: the
// events of a save ask for the same few dozen fields at every row, and a
// hit here costs a comparison of the key where the map's look-up cost a
// division and a walk of its bucket. The map's entries stay where they
// are, so a slot points at one until another key takes the slot.
struct TKeptSlot {
  TKeptFieldKey Key{nullptr, nullptr};
  TKeptField* Entry = nullptr;
};
constexpr int kKeptSlotBits = 9;
thread_local std::array<TKeptSlot, size_t{1} << kKeptSlotBits> KeptSlots;

TKeptSlot& SlotOf(const TKeptFieldKey& K) {
  // The high bits of a multiplicative hash of both addresses: datasets and
  // names lie at regular offsets whose low bits alone would share slots.
  const uint64_t Bits = (reinterpret_cast<uintptr_t>(K.D) * 0x9E3779B97F4A7C15ull) ^
                        (reinterpret_cast<uintptr_t>(K.Name) * 0xC2B2AE3D27D4EB4Full);
  return KeptSlots[Bits >> (64 - kKeptSlotBits)];
}

// Whether the field kept is still the dataset's field of that name at that
// place. The kept name shares its text with the field's until the field's
// name is set again (a shared text is copied before it changes), so the
// same text seen there is the same name without comparing it.
bool StillHeld(const TKeptField& Kept, const TFields& Fields) {
  if (Kept.Index < 0 || Kept.Index >= Fields.Count() || Fields[Kept.Index] != Kept.Field) return false;
  const QString& Name = Kept.Field->FieldName();
  return (Name.constData() == Kept.FieldName.constData() && Name.size() == Kept.FieldName.size()) ||
         Name == Kept.FieldName;
}

}  // namespace

namespace {

TKeptField* KeptEntry(const TDataSet& D, const char* Name, bool Required) {
  const TKeptFieldKey Key{&D, Name};
  TKeptSlot& Slot = SlotOf(Key);
  if (Slot.Entry == nullptr || !(Slot.Key == Key)) Slot = {Key, &KeptFields[Key]};
  TKeptField& Kept = *Slot.Entry;
  const TFields& Fields = D.Fields();
  if (StillHeld(Kept, Fields)) return &Kept;
  TField* Found = Required ? D.FieldByName(QString::fromLatin1(Name)) : D.FindField(QString::fromLatin1(Name));
  if (Found == nullptr) return nullptr;
  Kept = {Fields.IndexOf(Found), Found, Found->FieldName()};
  return &Kept;
}

TField* Kept(const TDataSet& D, const char* Name, bool Required) {
  const TKeptField* Entry = KeptEntry(D, Name, Required);
  return Entry != nullptr ? Entry->Field : nullptr;
}

}  // namespace

TField* KeptField(const TDataSet& D, const char* Name) { return Kept(D, Name, true); }
TField* KeptFieldIfAny(const TDataSet& D, const char* Name) { return Kept(D, Name, false); }

TKeptFieldInfo KeptFieldInfo(const TDataSet& D, const char* Name) {
  TKeptField& Entry = *KeptEntry(D, Name, true);
  // A field made again in the place of the one kept may be of another
  // class: its type is checked with the answer.
  if (Entry.StringField < 0 || Entry.Type != Entry.Field->DataType()) {
    Entry.StringField = dynamic_cast<const TStringField*>(Entry.Field) != nullptr ? 1 : 0;
    Entry.Type = Entry.Field->DataType();
  }
  return {Entry.Field, Entry.StringField == 1};
}
