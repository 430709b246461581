#pragma once

// The master-file window: a browse page (searchable grid) and a record page
// over one table of the main data module, six buttons with their modes, a
// right number tested before every change, the duplicate-key test on save
// and the translated confirmations. The employee, job, member and stock
// windows (and the vendor window) derive from it and give only what
// differs: their record page, their checks and, where they differ, the
// duplicate test and the deletion.
//
// Messages come from the main window's shared texts ("NoRight",
// "NoRecord", "EditRecord", "DeleteRecord", "AbortRecord", "UsedBy") and
// from the window's own table (its field checks).

#include <QString>
#include <vector>

#include "platform/ui/db_grid.h"
#include "platform/ui/form_base.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class TDataSet;
class TDataSource;
class TDBControl;
class TDBEdit;
class TDBMemo;
class TDBNavigator;
class TIncrementalSearch;
class TSearchKeyCombo;
class TVODTable;
class Tdm;

class TfmMasterFile : public TForm {
  Q_OBJECT

 public:
  struct TFileSettings {
    TVODTable* Table = nullptr;
    TDataSource* Source = nullptr;
    QString KeyField;
    double Right = 0;
    // The duplicate-key question, the code bound as :Code; empty for a
    // window that tests otherwise.
    QString DupKeySql;
    bool SystemFont = true;
    std::vector<TGridColumn> Columns;
  };

  TfmMasterFile(Tdm& Dm, TFileSettings Settings, const QString& TextTable, const QString& Name,
                QWidget* parent = nullptr);
  ~TfmMasterFile() override;

  QStackedWidget* pcMain;
  QWidget* tsBrowse;
  QWidget* tsEdit;
  TIncrementalSearch* wwISSearchWord;
  TSearchKeyCombo* wwKCSearchBy;
  TDBGrid* wwDBGridBrowse;
  QPushButton* BitBtnAdd;
  QPushButton* BitBtnEdit;
  QPushButton* BitBtnDel;
  QPushButton* BitBtnClose;
  TDBNavigator* DBNavigator1;
  QPushButton* BitBtnNew2;
  QPushButton* BitBtnEdit2;
  QPushButton* BitBtnDelete2;
  QPushButton* BitBtnCancel;
  QPushButton* BitBtnSave;
  QPushButton* BitBtnExit2;

  // The operations behind the buttons and keys.
  void AppendRecord();
  void EditCurrentRecord();
  void DeleteCurrentRecord();
  void CancelEdit();
  void SaveRecord();
  void ShowBrowsePage();
  void SetBtnToBrowseMode();
  void SetBtnToEditMode();

  // The window opened its table and closes it again.
  bool CloseTable() const { return FCloseTable; }
  bool Editing() const;
  bool Inserting() const;

 protected:
  // False after showing the first failing check (its control focused).
  virtual bool CheckInput() = 0;
  // While inserting: false after "UsedBy" (the key focused).
  virtual bool CheckDupKey();
  // After Append: the new record is there, the key edit writable.
  virtual void AfterAppend() {}
  // The record page's first view (New, Edit, Cancel and the mode changes).
  virtual void ShowFirstRecordView() {}
  // Deletes the current record after the right and record tests; asks
  // "DeleteRecord" itself.
  virtual void DeleteRecord();
  // Just before Post.
  virtual void BeforeSave() {}
  // Posts the record (the vendor window writes its cached opening bills
  // with it in one transaction).
  virtual void PostRecord();
  // Lets the record go after "AbortRecord" was answered Yes.
  virtual void CancelRecord();
  // Adds a value typed into a look-up combo to its list through the list's
  // own rules (its new right, the duplicate code, the stamps). A refusal
  // has been shown by the rules; anything else is shown here. Either way
  // no row is left pending; true when the row was saved.
  static bool AddToLookupList(TDataSet& List, const char* CodeField, const QString& Value);
  // The key and name edits and the remark memo the pattern focuses and
  // expands; made by the derived window.
  TDBEdit* FKeyEdit = nullptr;
  QWidget* FNameEdit = nullptr;
  TDBMemo* FRemarkMemo = nullptr;

  // The record page's own area, above the navigator and the buttons.
  QWidget* RecordArea;
  // The record's controls, placed in a grid of label and control columns
  // on Page: a label named after the control + "Label" at Column, the
  // control beside it (a check box carries its own caption).
  enum class TFieldKind { Edit, Memo, Date, Check, Combo, Shown };
  struct TFieldPlace {
    TFieldKind Kind;
    const char* Name;
    const char* Field;
    int Row;
    int Column;
    int Span = 1;
  };
  void PlaceFields(QWidget* Page, std::initializer_list<TFieldPlace> Places);
  template <class C>
  C* Control(const char* Name) const {
    return findChild<C*>(QString::fromLatin1(Name));
  }
  // Makes a label named Name + "Label" in Layout, the buddy of the control
  // of that name on the layout's page (made first).
  QLabel* AddLabel(QGridLayout* Layout, const QString& ControlName, int Row, int Column);
  // Every record control is read-only while the record is not edited.
  void FocusControl(QWidget* Control);
  // An information box of the window's own table, the control focused.
  bool Refuse(const char* Key, QWidget* Control, const QStringList& Args = {});
  QString Text(const char* Field) const;

  // Ends the derived constructor: columns, search key, texts, opening.
  void FinishCreate(const QString& SearchKey = {});
  void FormClose() override;
  bool FormKeyDown(QKeyEvent* event) override;
  // Enter in the browse grid opens the record page (the stock window).
  bool FEnterOpensRecord = false;

  Tdm& FDm;
  TFileSettings FSettings;

 private:
  void FormCreate();
  void ApplyColumns();
  void SetKeyReadOnly(bool ReadOnly);
  void DBMemoRemarkExit();
  bool FCloseTable = false;
};

// Checks the read right of a master file, makes sure its table is open,
// runs the window modally and answers whether the table then stands on a
// record, whose key the caller copies. "NoRight" and false without the
// right. Other windows' F6 keys use these.
bool ShowStaffFile(Tdm& Dm);
bool ShowJobFile(Tdm& Dm);
bool ShowVipFile(Tdm& Dm);
// The stock file, on StockCode when it is an item.
bool ShowStockFile(Tdm& Dm, const QString& StockCode = {});

// Registers "&Employee File", "&Job File", "&Member File" and "&Stock File".
void RegisterMasterFileCommands();
