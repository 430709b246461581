#include "engine/catalog/views.h"

#include "engine/catalog/catalog.h"
#include "engine/catalog/columns.h"
#include "engine/catalog/indexes.h"
#include "engine/catalog/routines.h"
#include "engine/catalog/schemas.h"

#include <vector>
#include "engine/foundation/string_utils.h"
#include "engine/foundation/vod_exception.h"
#include "engine/sql/sql_parser.h"

namespace {
const std::u16string kBreak = kSQLLineBreak;
}

// The catalog is restored before the parser is fetched and started on this query. Without a parser
// the result is null, so callers must accept a definition that has no tokens.
TVODExprTokenPtr TVODCatalogQuery::ParseTokens() {
  RestoreCatalog();
  TVODExprParser* Parser = ExprParser();
  if (Parser == nullptr) return nullptr;
  Parser->Initialize(*this);
  return Parser->ParseQueryText({poAllowQueries, poAllowSchemaQualifier, poAllowTableQualifier});
}

// Clearing happens in this destructor because a virtual call made from a base destructor would no
// longer reach GetOwnsTokens below.
TVODViewDefinition::~TVODViewDefinition() { ClearInDestructor(); }

// The tokens of a session's temporary view belong to someone else and must not be freed with the
// definition. A definition without a parent owns its tokens.
bool TVODViewDefinition::GetOwnsTokens() const { return Parent() == nullptr || !Parent()->TemporaryForSession(); }

// The cast is unchecked: the parent must be a TVODView or null, and the callbacks below test for
// null before using it.
TVODView* TVODViewDefinition::View() const { return static_cast<TVODView*>(Parent()); }
void TVODViewDefinition::TableFound(TVODExprToken* Token) {
  if (View() != nullptr && Token != nullptr) View()->TableFound(*Token);
}
void TVODViewDefinition::FunctionFound(TVODExprToken* Token) {
  if (View() != nullptr && Token != nullptr) View()->FunctionFound(*Token);
}
// Hands control back to the view once the tokens are complete, so the view can tidy its references
// and check its columns.
void TVODViewDefinition::AfterCompile() {
  if (View() != nullptr) View()->DefinitionCompiled();
}
void TVODViewDefinition::AfterDecompile() {
  if (View() != nullptr) View()->DefinitionDecompiled();
}

namespace {

// Restores the catalog's unsaved-changes flag however the rebuild ends:
// deriving a view's columns is not a change of the catalog by itself.
class TModifiedGuard {
 public:
  // The flag is read before the rebuild starts; a null catalog is accepted and then nothing is
  // restored.
  explicit TModifiedGuard(TVODCatalog* Catalog) : FCatalog(Catalog), FModified(Catalog && Catalog->Modified()) {}
  ~TModifiedGuard() {
    if (FCatalog != nullptr) FCatalog->SetModified(FModified);
  }
  // A copy would write the old flag back a second time, possibly over a later change.
  TModifiedGuard(const TModifiedGuard&) = delete;
  TModifiedGuard& operator=(const TModifiedGuard&) = delete;

 private:
  TVODCatalog* FCatalog;
  bool FModified;
};

}  // namespace

void TVODView::TableFound(TVODExprToken& Token) {
  // Derived tables are skipped since they exist only inside the query and have no entry in a
  // schema. Session views keep no references at all.
  if (TemporaryForSession() || Token.TokenOperator == toDERIVED || Catalog() == nullptr) return;
  TVODSchema* Schema = Catalog()->FindTokenSchema(Token, true);
  // Looked up in the schema's joint list, so a view used by this view is recorded as well as a
  // table. A table named twice is added twice and reduced to one entry in DefinitionCompiled.
  FReferencedTables->Add(Schema->VirtualTables().FindByName(Token.Name, true));
}

void TVODView::FunctionFound(TVODExprToken& Token) {
  if (TemporaryForSession() || Token.TokenOperator != toUDF || Catalog() == nullptr) return;
  TVODFunctions& Functions = Catalog()->DefaultSchema()->Functions();
  // The token's position is an index into the functions of the default schema; a position outside
  // the list, such as -1, records nothing.
  if (Token.Position >= 0 && Token.Position < Functions.Count()) FReferencedFunctions->Add(Functions.Objects(Token.Position));
}

// Decides whether the present columns still describe the query's result, so that an unchanged view
// keeps its columns and indexes when it is compiled again.
bool TVODView::StructureMatches(const TVODExprToken& Query, bool Live) {
  // A switch between live and built result needs a rebuild even if the columns look alike.
  if (Live != FUpdateable) return false;
  const TVODExprToken* List = Query.Argument(query_slot::SelectList);
  std::vector<const TVODExprToken*> Items;
  for (int32_t i = 0; List != nullptr && i < List->NumArguments(); ++i)
    if (!List->Argument(i)->Hidden) Items.push_back(List->Argument(i));
  std::vector<TVODColumn*> Visible;
  // Starts at 1, so the column at index 0 takes no part in the comparison. Hidden entries are left
  // out on both sides before the counts are compared.
  for (int32_t i = 1; i < Columns().Count(); ++i)
    if (!Columns().Column(i)->Hidden()) Visible.push_back(Columns().Column(i));
  if (Items.size() != Visible.size()) return false;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TVODExprToken& Item = *Items[i];
    const TVODColumn& Column = *Visible[i];
    if (!SameTextIgnoreCase(Column.Name(), Item.CorrelationName) || Column.DataType() != Item.DataType() ||
        Column.SubType() != Item.SubType() || Column.Scale() != Item.Scale() || Column.Collation() != Item.Collation)
      return false;
    // A length is compared only if the query item states one: an item of length 0 matches a column
    // of length 20, an item of length 10 does not.
    if (Item.Length() > 0 && Column.Length() != Item.Length()) return false;
  }
  return true;
}

void TVODView::DefinitionCompiled() {
  // Sorting by ID brings repeated references next to each other before the duplicates are removed.
  FReferencedTables->SortByID();
  FReferencedTables->RemoveDuplicates();
  FReferencedFunctions->SortByID();
  FReferencedFunctions->RemoveDuplicates();
  TVODExprToken* Query = FDefinition->Tokens();
  TVODCatalog* Owner = Catalog();
  if (Query == nullptr || Owner == nullptr) return;
  int32_t LiveIndex = -1;
  const bool Live = Owner->ReturnsLiveResult(*Query, LiveIndex);
  if (!StructureMatches(*Query, Live)) {
    // Covers the clearing as well as the rebuild, and restores the flag even if building the table
    // throws.
    TModifiedGuard Guard(Owner);
    Columns().Clear();
    // The index columns point at the view's columns, so the indexes cannot outlive the columns
    // they were made for.
    Indexes().Clear();
    if (Live) {
      Owner->BuildLiveResultTable(*Query, *this);
    } else {
      Owner->BuildResultTable(*Query, *this, true, false);
    }
    // Set directly, because SetUpdateable would mark the view as modified for a value that was
    // merely derived.
    FUpdateable = Live;
  }
  int32_t Count = 0;
  // Runs on both paths, since the structure can match while the columns now come from other
  // tables.
  Owner->SetViewColumnOrigins(*this, Count);
}

void TVODView::DefinitionDecompiled() {
  // Compiling only adds to these lists, so without this step references from the old text would
  // survive into the next compile.
  FReferencedTables->Clear();
  FReferencedFunctions->Clear();
}

// Copies the view's visible indexes to a result table. The copies must refer to the result table's
// own columns, so they are matched by name instead of taking over the pointers.
void TVODView::CreateResultTableIndexes(TVODBaseTable& ResultTable) {
  for (int32_t i = 0; i < Indexes().Count(); ++i) {
    TVODIndex* Source = Indexes().IndexObject(i);
    if (Source->Hidden()) continue;
    std::unique_ptr<TVODConfigObject> Member = ResultTable.Indexes().GetNewObject();
    auto* Index = static_cast<TVODIndex*>(Member.get());
    Index->SetName(Source->Name());
    for (int32_t j = 0; j < Source->IndexColumns().Count(); ++j) {
      TVODIndexColumn* From = Source->IndexColumns().IndexColumn(j);
      TVODColumn* FromColumn = From->SourceColumn();
      std::unique_ptr<TVODConfigObject> Part = Index->IndexColumns().GetNewObject();
      auto* Column = static_cast<TVODIndexColumn*>(Part.get());
      Column->SetSourceColumn(static_cast<TVODColumn*>(
          ResultTable.Columns().FindByName(FromColumn ? FromColumn->Name() : std::u16string(), true)));
      // The collation is set only where it is given and differs from the column's own, so other
      // parts keep what SetSourceColumn gave them.
      if (From->Collation() != 0 && FromColumn != nullptr && From->Collation() != FromColumn->Collation())
        Column->SetCollation(From->Collation());
      Column->SetDescending(From->Descending());
      Index->IndexColumns().Add(std::move(Part));
    }
    // The page size is fitted after the index has its columns and before the table takes ownership
    // of it.
    ResultTable.FitIndexPageSize(*Index);
    ResultTable.Indexes().Add(std::move(Member));
  }
}

TVODView::TVODView(TVODConfig* OwnerConfig, TVODUser* OwnerUser, TVODCatalog* OwnerCatalog)
    : TVODVirtualTable(OwnerConfig, OwnerUser, OwnerCatalog),
      FDefinition(std::make_unique<TVODViewDefinition>(this)),
      FReferencedTables(std::make_unique<TVODReferencedVirtualTables>(OwnerConfig)),
      FReferencedFunctions(std::make_unique<TVODSelectedFunctions>(OwnerConfig)) {
  FDefinition->SetCatalog(OwnerCatalog);
  FReferencedTables->SetParent(this);
  FReferencedFunctions->SetParent(this);
}

TVODView::~TVODView() {
  // The definition asks the view whether it owns its tree: it goes while
  // the view is still whole.
  FDefinition.reset();
}

// Setting the value it already has leaves the view unmodified, so repeating an assignment does not
// cause a needless save.
void TVODView::SetWithCheck(bool Value) {
  if (Value == FWithCheck) return;
  FWithCheck = Value;
  SetModified(true);
}

void TVODView::SetUpdateable(bool Value) {
  if (Value == FUpdateable) return;
  FUpdateable = Value;
  SetModified(true);
}

void TVODView::RaiseUpdateableIndexError() const {
  throw EVODException(vod_error::View, FormatEngineText(u"An error occurred with the view %s (%s)",
                                                         {Name(), u"You cannot create an index on an updateable view"}));
}

// The answer follows the last compile, where a live result makes the view updateable, or the
// stored flag before that.
void TVODView::CheckIndexable() {
  if (FUpdateable) RaiseUpdateableIndexError();
}

int64_t TVODView::GetMemorySize() const { return TVODVirtualTable::GetMemorySize() + FDefinition->MemorySize(); }

// The base part is copied from other kinds of object too; the rest needs a view. The references
// are not copied in this method, since compiling the copied text collects them.
void TVODView::Assign(const TVODConfigObject& FromObject, bool CopyReferences) {
  TVODVirtualTable::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TVODView*>(&FromObject);
  if (From == nullptr) return;
  FDefinition->SetExpression(From->FDefinition->Expression());
  FWithCheck = From->FWithCheck;
  FUpdateable = From->FUpdateable;
}

bool TVODView::Compare(const TVODConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TVODVirtualTable::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TVODView*>(&ObjectToCompare);
  return Other != nullptr && FWithCheck == Other->FWithCheck && FUpdateable == Other->FUpdateable &&
         FDefinition->Compare(*Other->FDefinition);
}

void TVODView::Save(TVODMemoryStream& Stream, bool CRCOnly) {
  TVODVirtualTable::Save(Stream, CRCOnly);
  // Load must read these three in the same order. CRCOnly shortens nothing at this level, so a
  // change to the text or either flag changes the checksum.
  Stream.WriteString(FDefinition->Expression());
  Stream.WriteBoolean(FWithCheck);
  Stream.WriteBoolean(FUpdateable);
}

void TVODView::Load(TVODMemoryStream& Stream) {
  TVODVirtualTable::Load(Stream);
  std::u16string Text;
  Stream.ReadString(Text);
  FDefinition->SetExpression(Text);
  // The fields are set directly and not through the setters, which would mark a view modified just
  // for being loaded.
  FWithCheck = Stream.ReadBoolean();
  FUpdateable = Stream.ReadBoolean();
}

void TVODView::AddDependency(TVODConfigObject* ReferencedObject) {
  TVODVirtualTable::AddDependency(ReferencedObject);
  FReferencedTables->AddDependency(ReferencedObject);
  FReferencedFunctions->AddDependency(ReferencedObject);
}

// A session view has its tokens supplied from outside, so only the closing step is run. Other
// views compile their text once, and AfterCompile leads to that same step.
void TVODView::Compile() {
  if (TemporaryForSession()) {
    DefinitionCompiled();
  } else if (!FDefinition->Compiled()) {
    FDefinition->Compile();
    FDefinition->Unlock();
  }
  // Comes last, when the columns have been brought into line with the query.
  TVODVirtualTable::Compile();
}

void TVODView::Decompile() {
  // A session view does not own its tokens and leaves them alone.
  if (!TemporaryForSession()) FDefinition->Decompile();
  TVODVirtualTable::Decompile();
}

// Starts at VIEW without a verb, so that both CREATE and ALTER can be put in front of it.
std::u16string TVODView::Body() const {
  return u"VIEW " + QuoteIdentifier(Name()) + u" AS" + kBreak + TrimSQLText(FDefinition->Expression());
}

// The three flags have no effect on a view. Check option, description and attributes appear only
// if set, while the version is written every time.
std::u16string TVODView::GetCreateSQL(bool, bool, bool) {
  std::u16string Result = u"CREATE " + Body();
  if (FWithCheck) Result += kBreak + u"WITH CHECK OPTION";
  if (!Description().empty()) Result += kBreak + u"DESCRIPTION " + QuoteSQLText(Description());
  Result += kBreak + u"VERSION " + UserVersionSQL();
  if (!Attributes().empty()) Result += kBreak + u"ATTRIBUTES " + QuoteSQLText(Attributes());
  return Result;
}

std::u16string TVODView::GetDropSQL(bool, bool) { return u"DROP VIEW " + QuoteIdentifier(Name()); }

// Type 0 scripts the creation of this view, type 2 its removal, and other values an ALTER that
// turns this view into OtherObject, so the new values are taken from the other one.
void TVODView::BuildAlterSQL(int32_t DifferenceType, TVODConfigObject* OtherObject,
                             const std::u16string& StatementTerminator) {
  FAlterSQL.clear();
  if (DifferenceType == 0) {
    FAlterSQL = GetCreateSQL(false, false, false);
    return;
  }
  if (DifferenceType == 2) {
    FAlterSQL = GetDropSQL(false, false);
    return;
  }
  auto* Other = dynamic_cast<TVODView*>(OtherObject);
  // Equal views, compared without their IDs, leave the script empty, as does an object that is not
  // a view.
  if (Other == nullptr || Compare(*Other, false)) return;
  FAlterSQL = u"ALTER " + Other->Body();
  if (FWithCheck != Other->FWithCheck) FAlterSQL += kBreak + (Other->FWithCheck ? u"WITH CHECK OPTION" : u"WITHOUT CHECK OPTION");
  if (Description() != Other->Description()) FAlterSQL += kBreak + u"DESCRIPTION " + QuoteSQLText(Other->Description());
  if (UserVersion().Raw() != Other->UserVersion().Raw()) FAlterSQL += kBreak + u"VERSION " + Other->UserVersionSQL();
  if (Attributes() != Other->Attributes()) FAlterSQL += kBreak + u"ATTRIBUTES " + QuoteSQLText(Other->Attributes());
  // A new definition can make the view drop its indexes when its columns are rebuilt, so the other
  // view's visible indexes are created again. If only the description differs, no index statement
  // follows.
  if (!FDefinition->Compare(*Other->FDefinition)) {
    for (int32_t i = 0; i < Other->Indexes().Count(); ++i) {
      TVODIndex* Index = Other->Indexes().IndexObject(i);
      if (Index->Hidden()) continue;
      if (!FAlterSQL.empty()) FAlterSQL += StatementTerminator + kBreak + kBreak;
      FAlterSQL += Index->GetCreateSQL(false, false, false);
    }
  }
}

void TVODView::GrantAllPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  // Counts through the constants, so the privileges from select to drop must keep consecutive
  // values.
  for (int32_t P = kPrivilegeSelect; P <= kPrivilegeDrop; ++P) GrantPrivilege(EffectiveUser, GrantTo, P);
}

void TVODView::GrantRestrictedPrivileges(TVODUser* EffectiveUser, TVODAuthorization* GrantTo) {
  // Stops at delete, so the privileges numbered after it, up to drop, are not granted.
  for (int32_t P = kPrivilegeSelect; P <= kPrivilegeDelete; ++P) GrantPrivilege(EffectiveUser, GrantTo, P);
}

// ----- collections

std::unique_ptr<TVODConfigObject> TVODViews::CreateMember() {
  return std::make_unique<TVODView>(Config(), nullptr, Catalog());
}

std::unique_ptr<TVODConfigObject> TVODViews::CreateOwnedMember(TVODUser* OwnerUser) {
  return std::make_unique<TVODView>(Config(), OwnerUser, Catalog());
}

void TVODViews::CheckDuplicate(const TVODConfigObject& NewObject) {
  // Called back while this list checks the same object: looked through.
  if (FCheckingDuplicate) return;
  TVODPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  auto* Owner = dynamic_cast<TVODSchema*>(Parent());
  if (Owner == nullptr) return;
  struct TGuard {
    bool& F;
    // Clears the flag on a throw as well; left set, it would make later duplicate checks return at
    // once. The assignment in the initializer both sets the flag and binds the reference.
    ~TGuard() { F = false; }
  } Guard{FCheckingDuplicate = true};
  // Tables and views share one limit. The new object is counted in, and reaching the limit is
  // already refused, so the total stays at most kMaxVirtualTables - 1.
  if (Owner->Tables().Count() + Owner->Views().Count() + 1 >= kMaxVirtualTables)
    Owner->VirtualTables().RaiseMaxCountError();
  Owner->Tables().CheckDuplicate(NewObject);
}

void TVODViews::ObjectsChanged() {
  // Views are part of the schema's joint list, where TableFound looks names up, so that list has
  // to follow each change.
  if (auto* Owner = dynamic_cast<TVODSchema*>(Parent())) Owner->RefreshVirtualTables();
}

std::unique_ptr<TVODConfigObject> TVODTemporaryViews::CreateMember() {
  return std::make_unique<TVODView>(Config(), nullptr, Catalog());
}

std::unique_ptr<TVODConfigObject> TVODTemporaryViews::CreateOwnedMember(TVODUser* OwnerUser) {
  return std::make_unique<TVODView>(Config(), OwnerUser, Catalog());
}

void TVODTemporaryViews::CheckDuplicate(const TVODConfigObject& NewObject) {
  // The list's own members are compared before the flag is tested, so this part also runs when the
  // check is entered a second time.
  for (int32_t i = 0; i < Count(); ++i)
    if (IsDuplicate(NewObject, *Objects(i)))
      throw EVODException(vod_error::AlreadyExists,
                          FormatEngineText(u"The %s %s already exists", {Objects(i)->TypeName(), Objects(i)->InternalName()}));
  auto* Owner = dynamic_cast<TVODSchema*>(Parent());
  if (Owner == nullptr || FCheckingDuplicate) return;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } Guard{FCheckingDuplicate = true};
  // The qualified calls bypass overrides such as the one in TVODViews, so each list checks just
  // its own members and does not go on to its neighbours.
  Owner->Tables().TVODPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  Owner->TemporaryTables().TVODPrivilegedCatalogObjects::CheckDuplicate(NewObject);
  Owner->Views().TVODPrivilegedCatalogObjects::CheckDuplicate(NewObject);
}
