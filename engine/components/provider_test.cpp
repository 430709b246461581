// The engine's datasets as a data provider sees them: a small resolver
// applies a delta through the update offer and SQL of its own, inside the
// dataset's transaction; statements, order, keys and range parameters.

#include "platform/data/provider.h"

#include <gtest/gtest.h>

#include "engine/components/dataset_test_support.h"
#include "engine/components/query.h"
#include "engine/components/script.h"
#include "engine/components/server_procedure.h"
#include "platform/data/memory_dataset_test_support.h"
#include "platform/rtl/exception.h"

using namespace components_test;

namespace {

// Applies each record of a delta as a provider's resolver does: offered to
// the dataset first, else written by SQL the resolver makes from the
// dataset's table name, quote character and key fields. Failures become
// update errors and the transaction is rolled back.
class Resolver {
 public:
  explicit Resolver(TProviderSupport& Source) : PS(Source) {}

  // Kinds runs parallel to the delta's rows. A failing record does not stop the loop: its error is
  // gathered and the next record is tried, so one call reports every failure, and the commit or
  // rollback is decided at the end. If Kinds is too short, at() throws inside the inner try and
  // that too becomes an update error.
  void Apply(TDataSet& Delta, const std::vector<TUpdateKind>& Kinds) {
    PS.PSStartTransaction();
    try {
      size_t I = 0;
      for (Delta.First(); !Delta.Eof(); Delta.Next(), ++I) {
        try {
          if (!PS.PSUpdateRecord(Kinds.at(I), &Delta)) Write(Kinds.at(I), Delta);
        } catch (const EAbort&) {
          // Caught ahead of std::exception so that an abort is not gathered as an update error;
          // the outer handler rolls back and passes it on to the caller.
          throw;
        } catch (const std::exception& E) {
          // The last error goes in as the previous one, which is how each error comes to know the
          // code of the one before it.
          Errors.push_back(PS.PSGetUpdateException(E, Errors.empty() ? nullptr : Errors.back().get()));
        }
      }
    } catch (...) {
      PS.PSEndTransaction(false);
      throw;
    }
    // A single gathered error is enough to undo the records that succeeded.
    PS.PSEndTransaction(Errors.empty());
  }

  // Apply adds to this list and does not clear it, so after a failure any later Apply on the same
  // resolver rolls back as well. Use a new resolver then.
  std::vector<std::unique_ptr<EUpdateError>> Errors;

 private:
  QString Quoted(const QString& Name) { return PS.PSGetQuoteChar() + Name + PS.PSGetQuoteChar(); }

  // Builds one statement for one record, with every value passed as a parameter and the names
  // quoted. Failures leave as exceptions, which Apply turns into update errors.
  void Write(TUpdateKind Kind, TDataSet& Delta) {
    const QStringList Keys = PS.PSGetKeyFields().split(';', Qt::SkipEmptyParts);
    TParams Params;
    // Adds a parameter named after the field and returns its marker, so the statement text and the
    // parameter list grow together. The kind is left ptUnknown for PSExecuteStatement to settle.
    auto Bind = [&](TField* Field) {
      TParam* P = Params.CreateParam(Field->DataType(), Field->FieldName(), ptUnknown);
      P->SetValue(Field->AsVariant());
      return ":" + Field->FieldName();
    };
    QStringList Where;
    // The keys are bound before the SET columns, although an UPDATE names them last. The markers
    // therefore have to be matched by name and not by order.
    for (const QString& Key : Keys) Where << Quoted(Key) + " = " + Bind(Delta.FieldByName(Key));
    QString SQL;
    if (Kind == ukDelete) {
      SQL = "DELETE FROM " + Quoted(PS.PSGetTableName()) + " WHERE " + Where.join(" AND ");
    } else if (Kind == ukModify) {
      // Key fields stay out of SET because they pick the row. For a delta of Items this gives SET
      // "Name" = :Name, "Qty" = :Qty WHERE "ItemNo" = :ItemNo AND "SqNo" = :SqNo.
      QStringList Set;
      for (int I = 0; I < Delta.Fields().Count(); ++I)
        if (!Keys.contains(Delta.Fields()[I]->FieldName()))
          Set << Quoted(Delta.Fields()[I]->FieldName()) + " = " + Bind(Delta.Fields()[I]);
      SQL = "UPDATE " + Quoted(PS.PSGetTableName()) + " SET " + Set.join(", ") + " WHERE " + Where.join(" AND ");
    } else {
      // An INSERT binds every column, keys included, so the key parameters added for WHERE are
      // dropped first; otherwise each would be in the list twice.
      Params.Clear();
      QStringList Columns, Markers;
      for (int I = 0; I < Delta.Fields().Count(); ++I) {
        Columns << Quoted(Delta.Fields()[I]->FieldName());
        Markers << Bind(Delta.Fields()[I]);
      }
      SQL = "INSERT INTO " + Quoted(PS.PSGetTableName()) + " (" + Columns.join(", ") + ") VALUES (" +
            Markers.join(", ") + ")";
    }
    // The keys should match exactly one row. A count of 0 means the row is gone, and the exception
    // makes that an update error like any engine failure.
    if (PS.PSExecuteStatement(SQL, &Params) != 1) DatabaseError("Record changed by another user");
  }

  // Held by reference: the dataset has to outlive the resolver.
  TProviderSupport& PS;
};

// Each test starts from the same four items: apple with Qty 5, apple2 with 1, banana with 3, and
// cherry whose Qty is empty.
class ProviderTest : public ShopFixture {
 protected:
  ProviderTest() : ShopFixture(LocalSession, true) {
    TVODTable& T = Table("Items");
    FillFruit(T);
    T.Close();
  }

  // A delta over Items' first four columns.
  static std::unique_ptr<TMemoryDataSet> Delta(const std::vector<std::vector<Variant>>& Rows) {
    // The field names must be those of the table, since the resolver builds its SQL from them, and
    // their order is the one Item() fills.
    auto D = std::make_unique<TMemoryDataSet>();
    D->FieldDefs().Add("ItemNo", TFieldType::ftString, 10);
    D->FieldDefs().Add("SqNo", TFieldType::ftInteger);
    D->FieldDefs().Add("Name", TFieldType::ftString, 20);
    D->FieldDefs().Add("Qty", TFieldType::ftInteger);
    for (const auto& Row : Rows) D->AddRow(Row);
    D->Open();
    return D;
  }

  static std::vector<Variant> Item(const char16_t* No, int SqNo, const char16_t* Name, int Qty) {
    return {Variant(No), Variant(SqNo), Variant(Name), Variant(Qty)};
  }

  // "Name:Qty" of every item, in key order.
  std::vector<QString> Items() {
    // Reads the table anew by name, so the result shows what was stored and not what a delta or a
    // provider still holds. An empty Qty leaves nothing after the colon, as in "cherry:".
    TVODTable& T = Table("Items");
    std::vector<QString> Seen;
    for (T.First(); !T.Eof(); T.Next())
      Seen.push_back(T.FieldByName("Name")->AsString() + ":" + T.FieldByName("Qty")->AsString());
    T.Close();
    return Seen;
  }

  // The cast relies on the fixture's local session, whose database handle is the local manager.
  void AddDatabaseTable(const std::u16string& Name, const std::vector<IndexSpec>& Indexes) {
    AddTable(*static_cast<TVODLocalDatabaseManager*>(Setup->Handle()), Name,
             {{u"Tag", kTypeChar, 10}, {u"Code", kTypeInteger}, {u"Label", kTypeChar, 20}}, Indexes);
  }
};

TEST_F(ProviderTest, ResolverWritesInsertUpdateAndDeleteThroughStatementsInOneTransaction) {
  TVODTable& Source = Table("Items", false);
  // One change of each kind: D/1 is new, A/1 goes from 5 to 50, and B/1 disappears. In key order
  // date then comes after cherry.
  auto D = Delta({Item(u"D", 1, u"date", 7), Item(u"A", 1, u"apple", 50), Item(u"B", 1, u"banana", 3)});
  Resolver R(Source);
  R.Apply(*D, {ukInsert, ukModify, ukDelete});
  for (const auto& E : R.Errors) ADD_FAILURE() << ToUtf8(E->Message());
  EXPECT_EQ(Items(), (std::vector<QString>{"apple:50", "apple2:1", "cherry:", "date:7"}));
  // The provider's hold on the database ended with the transaction.
  EXPECT_EQ(Source.Database(), nullptr);
  // The resolver has ended its transaction, so the provider must be ready to start another.
  EXPECT_FALSE(Source.PSInTransaction());
}

TEST_F(ProviderTest, OnUpdateRecordIsOfferedEachChangeFirst) {
  TVODTable& Source = Table("Items", false);
  std::vector<std::pair<TUpdateKind, QString>> Offered;
  Source.OnUpdateRecord = [&](TDataSet* DataSet, TUpdateKind Kind, TUpdateAction& Action) {
    Offered.emplace_back(Kind, DataSet->FieldByName("Name")->AsString());
    // The handler takes the delete on itself (and leaves the row); the
    // rest go to the resolver.
    if (Kind == ukDelete) Action = uaApplied;
  };
  // The handler leaves Action alone for the modify, so PSUpdateRecord returns false and the
  // resolver writes Qty 9. The delete counts as applied, no SQL is made for it, and banana stays.
  auto D = Delta({Item(u"A", 2, u"apple2", 9), Item(u"B", 1, u"banana", 3)});
  Resolver R(Source);
  R.Apply(*D, {ukModify, ukDelete});
  EXPECT_EQ(Offered, (std::vector<std::pair<TUpdateKind, QString>>{{ukModify, "apple2"}, {ukDelete, "banana"}}));
  EXPECT_EQ(Items(), (std::vector<QString>{"apple:5", "apple2:9", "banana:3", "cherry:"}));

  // Asking to abort stops the apply: nothing of it stays.
  Source.OnUpdateRecord = [](TDataSet*, TUpdateKind Kind, TUpdateAction& Action) {
    if (Kind == ukDelete) Action = uaAbort;
  };
  // The insert of date has already run when the delete aborts, so the unchanged list proves a
  // rollback and not just an early stop.
  auto Aborted = Delta({Item(u"D", 1, u"date", 7), Item(u"B", 1, u"banana", 3)});
  EXPECT_THROW(R.Apply(*Aborted, {ukInsert, ukDelete}), EAbort);
  EXPECT_EQ(Items(), (std::vector<QString>{"apple:5", "apple2:9", "banana:3", "cherry:"}));

  // Without a handler an update object takes the change.
  struct Recorder : TVODDataSetUpdateObject {
    TDataSet* Set = nullptr;
    std::vector<TUpdateKind> Applied;
    TDataSet* GetDataSet() override { return Set; }
    void SetDataSet(TDataSet* DataSet) override { Set = DataSet; }
    void Apply(TUpdateKind Kind) override { Applied.push_back(Kind); }
  } Object;
  // The handler has to go first: the update object is reached only when there is none.
  Source.OnUpdateRecord = nullptr;
  Source.SetUpdateObject(&Object);
  // Called directly, outside any transaction, as the recorder writes nothing. True means the
  // change was taken and a resolver would make no SQL for it.
  EXPECT_TRUE(Source.PSUpdateRecord(ukInsert, Aborted.get()));
  EXPECT_EQ(Object.Applied, std::vector<TUpdateKind>{ukInsert});
  // Detached because Object is local to this test while the table is held outside it and would
  // keep a dangling pointer.
  Source.SetUpdateObject(nullptr);
}

TEST_F(ProviderTest, EngineFailuresBecomeUpdateErrorsWithTheEngineCodeAndNothingIsKept) {
  // The code the engine gives a duplicate key.
  TVODTable& T = Table("Items");
  // A/1 exists already. The code is taken from the engine itself, so the test holds no number of
  // its own.
  const int32_t Duplicate = CodeOf([&] { T.AppendRecord(Item(u"A", 1, u"again", 1)); });
  T.Cancel();
  T.Close();
  // With 0 or the non-engine code the comparisons below would say nothing about engine errors
  // being passed on.
  ASSERT_NE(Duplicate, 0);
  ASSERT_NE(Duplicate, EVODError::kNonEngineErrorCode);

  TVODTable& Source = Table("Items", false);
  // The first insert is good; the other two hit the existing keys A/1 and B/1. Two errors show
  // that the loop went on after the first failure.
  auto D = Delta({Item(u"D", 1, u"date", 7), Item(u"A", 1, u"again", 1), Item(u"B", 1, u"again2", 1)});
  Resolver R(Source);
  R.Apply(*D, {ukInsert, ukInsert, ukInsert});
  ASSERT_EQ(R.Errors.size(), 2u);
  EXPECT_EQ(R.Errors[0]->ErrorCode(), Duplicate);
  EXPECT_EQ(R.Errors[0]->PreviousError(), 0);
  EXPECT_FALSE(R.Errors[0]->Message().empty());
  EXPECT_EQ(R.Errors[1]->ErrorCode(), Duplicate);
  // The second error carries the first one's code, while the first had none before it and reports
  // 0.
  EXPECT_EQ(R.Errors[1]->PreviousError(), Duplicate);
  // Rolled back: the good insert went with the bad ones.
  EXPECT_EQ(Items(), (std::vector<QString>{"apple:5", "apple2:1", "banana:3", "cherry:"}));

  // Anything else keeps its message and has no code.
  const auto Other = Source.PSGetUpdateException(EDatabaseError("Record changed by another user"), nullptr);
  EXPECT_EQ(Other->ErrorCode(), 0);
  EXPECT_EQ(ToUtf8(Other->Message()), "Record changed by another user");
}

TEST_F(ProviderTest, StatementsRunInsideTheProvidersTransaction) {
  TVODQuery Source;
  Source.SetSessionName("Company");
  Source.SetDatabaseName("Shop");
  EXPECT_TRUE(Source.PSIsSQLSupported());
  EXPECT_FALSE(Source.PSIsSQLBased());
  EXPECT_EQ(Source.PSGetQuoteChar(), "\"");

  // Both apple and apple2 have ItemNo A, hence 2 rows. The parameters are created as ptUnknown and
  // read back as ptInput: executing sets the kind in the caller's own list.
  auto RaiseA = [&](int Qty) {
    TParams P;
    P.CreateParam(TFieldType::ftInteger, "Qty", ptUnknown)->SetAsInteger(Qty);
    P.CreateParam(TFieldType::ftString, "ItemNo", ptUnknown)->SetAsString("A");
    EXPECT_EQ(Source.PSExecuteStatement("UPDATE Items SET Qty = :Qty WHERE ItemNo = :ItemNo", &P), 2);
    EXPECT_EQ(P[0]->ParamType(), ptInput);
  };
  // The rollback pass comes first, so the commit pass again starts from Qty 5 and each result can
  // be told apart.
  for (bool Commit : {false, true}) {
    SCOPED_TRACE(Commit);
    EXPECT_FALSE(Source.PSInTransaction());
    Source.PSStartTransaction();
    EXPECT_TRUE(Source.PSInTransaction());
    RaiseA(40);
    Source.PSEndTransaction(Commit);
    EXPECT_FALSE(Source.PSInTransaction());
    EXPECT_EQ(Source.Database(), nullptr);
    EXPECT_EQ(Items()[0], Commit ? "apple:40" : "apple:5");
  }

  // A statement that returns rows hands them over as an open dataset.
  TParams P;
  P.CreateParam(TFieldType::ftString, "ItemNo", ptUnknown)->SetAsString("A");
  std::unique_ptr<TDataSet> Result;
  // The third argument receives the dataset, and the caller owns it through the unique_ptr.
  Source.PSExecuteStatement("SELECT Name FROM Items WHERE ItemNo = :ItemNo", &P, &Result);
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(Walk(*Result, "Name"), (std::vector<QString>{"apple", "apple2"}));
  Result.reset();

  // A second start is refused and keeps the first transaction's hold.
  Source.PSStartTransaction();
  // A refused start must leave the running transaction usable, which the update to 41 and its
  // commit then show.
  EXPECT_EQ(MessageOf([&] { Source.PSStartTransaction(); }), "Database 'Shop' already has an active transaction");
  EXPECT_TRUE(Source.PSInTransaction());
  EXPECT_NE(Source.Database(), nullptr);
  RaiseA(41);
  Source.PSEndTransaction(true);
  EXPECT_EQ(Items()[0], "apple:41");

  // Ending what never started is refused and lets go of the database.
  EXPECT_EQ(MessageOf([&] { Source.PSEndTransaction(true); }), "Database 'Shop' has no active transaction");
  EXPECT_EQ(Source.Database(), nullptr);
  // A failing statement lets go of it too.
  EXPECT_NE(CodeOf([&] { Source.PSExecuteStatement("UPDATE Nowhere SET x = 1", nullptr); }), 0);
  EXPECT_EQ(Source.Database(), nullptr);
}

TEST_F(ProviderTest, DefaultOrderAndKeyFieldsComeFromTheTablesIndexes) {
  // Just ByCode can supply keys for Tags. Notes has no such index, so it must answer with neither
  // a default order nor key fields.
  AddDatabaseTable(u"Tags", {{u"ByLabel", 0, {u"Label"}}, {u"ByCode", 3, {u"Code"}, {u"Code"}}});
  AddDatabaseTable(u"Notes", {{u"ByLabel", 0, {u"Label"}}});
  struct Case {
    const char* Table;
    const char* IndexName;
    const char* IndexFieldNames;
    const char* Order;  // name and fields; "" for none
    const char* Keys;
  };
  // Choosing an index by name or by fields changes the order but not the keys: Items through ByQty
  // is still identified by ItemNo;SqNo.
  const Case Cases[] = {
      {"Items", "", "", "ItemKey ItemNo;SqNo", "ItemNo;SqNo"},
      {"Items", "ByQty", "", "ByQty Qty", "ItemNo;SqNo"},
      {"Items", "", "Name", "ByName Name", "ItemNo;SqNo"},
      {"Tags", "", "", "ByCode Code", "Code"},
      {"Tags", "ByLabel", "", "ByLabel Label", "Code"},
      {"Notes", "", "", "", ""},
  };
  for (const Case& C : Cases) {
    // Each case runs closed and open, as a provider may ask before the table is opened and must
    // get the same answer.
    for (bool Open : {false, true}) {
      SCOPED_TRACE(std::string(C.Table) + " " + C.IndexName + C.IndexFieldNames + (Open ? " open" : " closed"));
      TVODTable& T = Table(C.Table, false);
      if (*C.IndexName) T.SetIndexName(C.IndexName);
      if (*C.IndexFieldNames) T.SetIndexFieldNames(C.IndexFieldNames);
      if (Open) T.Open();
      const std::unique_ptr<TIndexDef> Order = T.PSGetDefaultOrder();
      // A null order reads as an empty string here and so matches the "" of Notes.
      EXPECT_EQ(Order ? Order->Name() + " " + Order->Fields() : QString(), C.Order);
      EXPECT_EQ(T.PSGetKeyFields(), C.Keys);
      EXPECT_EQ(T.PSGetTableName(), C.Table);
      T.Close();
    }
  }
  TVODTable& T = Table("Tags");
  // The cases compare only names and fields, so the descending part of ByCode is checked on its
  // own.
  EXPECT_EQ(T.PSGetDefaultOrder()->DescFields(), "Code");
}

TEST_F(ProviderTest, ProviderParametersRangeTheTableOnItsIndexFields) {
  struct Case {
    std::vector<std::pair<QString, Variant>> Params;  // an empty name: by position
    std::vector<QString> Names;
  };
  // Unnamed values are taken in index field order: "A" then 2 gives ItemNo A and SqNo 2, which is
  // apple2. The same table serves all cases, so the empty list at the end also shows that an
  // earlier range is lifted.
  const Case Cases[] = {
      {{{"", Variant(u"A")}}, {"apple", "apple2"}},
      {{{"ItemNo", Variant(u"B")}}, {"banana"}},
      {{{"", Variant(u"A")}, {"", Variant(2)}}, {"apple2"}},
      {{{"ItemNo", Variant(u"A")}, {"SqNo", Variant(1)}}, {"apple"}},
      {{}, {"apple", "apple2", "banana", "cherry"}},
  };
  TVODTable& T = Table("Items", false);
  for (const Case& C : Cases) {
    TParams P;
    for (const auto& [Name, Value] : C.Params) P.CreateParam(TFieldType::ftUnknown, Name, ptInput)->SetValue(Value);
    T.PSSetParams(P);
    EXPECT_EQ(Walk(T, "Name"), C.Names) << P.Count();
  }
  // A reset keeps a pending edit and the record.
  T.First();
  T.Edit();
  T.FieldByName("Qty")->SetAsInteger(8);
  // The reset posts the edit instead of dropping it: the table is back in browse state on apple,
  // and 8 is found once it has been read again.
  T.PSReset();
  EXPECT_EQ(T.State(), dsBrowse);
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "apple");
  T.Close();
  EXPECT_EQ(Items()[0], "apple:8");
}

TEST_F(ProviderTest, AQueryAnswersFromItsOwnTextAndParameters) {
  auto Q = std::make_unique<TVODQuery>();
  Q->SetSessionName("Company");
  Q->SetDatabaseName("Shop");
  // With Least at 3, apple (5) and banana (3) qualify; apple2 (1) and the empty Qty of cherry do
  // not.
  Q->PSSetCommandText("SELECT ItemNo, SqNo, Name FROM Items WHERE Qty >= :Least ORDER BY Name DESC, SqNo");
  // Compares addresses: the provider is handed the query's own list, not a copy.
  EXPECT_EQ(Q->PSGetParams(), &Q->Params());
  EXPECT_EQ(Q->PSGetTableName(), "Items");
  Q->ParamByName("Least")->SetAsInteger(3);
  Q->Open();
  // The order comes from the ORDER BY clause: both fields in sequence, with just Name marked as
  // descending.
  std::unique_ptr<TIndexDef> Order = Q->PSGetDefaultOrder();
  ASSERT_NE(Order, nullptr);
  EXPECT_EQ(Order->Fields(), "Name;SqNo");
  EXPECT_EQ(Order->DescFields(), "Name");
  EXPECT_EQ(Walk(*Q, "Name"), (std::vector<QString>{"banana", "apple"}));

  // The provider's list replaces the parameters and closes the query.
  TParams Given;
  // Raising Least from 3 to 5 leaves apple alone, which proves that the new value reached the
  // query when it was opened again.
  Given.CreateParam(TFieldType::ftInteger, "Least", ptInput)->SetAsInteger(5);
  Q->PSSetParams(Given);
  EXPECT_FALSE(Q->Active());
  EXPECT_EQ(Q->ParamByName("Least")->AsInteger(), 5);
  Q->Open();
  EXPECT_EQ(Walk(*Q, "Name"), (std::vector<QString>{"apple"}));
  Q->Close();

  // An empty command text keeps the statement.
  Q->PSSetCommandText("");
  // The table name is worked out from the statement, so still getting Items means the text was
  // kept.
  EXPECT_EQ(Q->PSGetTableName(), "Items");
  Q->PSSetCommandText("UPDATE Items SET Qty = 0 WHERE ItemNo = 'B'");
  Q->PSExecute();
  EXPECT_EQ(Q->RowsAffected(), 1);
  // Position 2 in key order is banana, after apple and apple2.
  EXPECT_EQ(Items()[2], "banana:0");
}

TEST_F(ProviderTest, AScriptRunsItsOwnCommandWithTheProvidersParameters) {
  TVODScript S;
  S.SetSessionName("Company");
  S.SetDatabaseName("Shop");
  // The parameter n reaches the inner DELETE through USING, so the two rows with ItemNo A
  // disappear only if the provider's value was passed in.
  S.PSSetCommandText("SCRIPT (IN n VARCHAR(10)) BEGIN EXECUTE IMMEDIATE 'DELETE FROM Items WHERE ItemNo = ?' USING n; END");
  EXPECT_EQ(S.PSGetParams(), &S.Params());
  // Unlike a query, a script names no table to write to.
  EXPECT_EQ(S.PSGetTableName(), "");
  TParams Given;
  Given.CreateParam(TFieldType::ftString, "n", ptInput)->SetAsString("A");
  S.PSSetParams(Given);
  S.PSExecute();
  EXPECT_FALSE(S.Active());
  EXPECT_EQ(Items(), (std::vector<QString>{"banana:3", "cherry:"}));
}

}  // namespace
