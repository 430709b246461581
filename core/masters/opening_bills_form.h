#pragma once

// "Opening Balance Setup": the bills a party still had open when the
// company started, as rows of the data module's taOpeningInv (the rules of
// those rows are the data module's). The vendor window decides whether the
// grid may change them and where the changes go (its cached updates).

#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class QPushButton;
class TDBGrid;
class TDBLookupCombo;
class Tdm;

class TfmClientOpening : public TForm {
  Q_OBJECT

 public:
  explicit TfmClientOpening(Tdm& Dm, QWidget* parent = nullptr);
  ~TfmClientOpening() override;

  TDBGrid* wwDBGrid1;
  TDBLookupCombo* wwDBLCCurrency;
  TDBLookupCombo* wwDBLCSalesman;
  QPushButton* BitBtnAdd;
  QPushButton* BitBtnDel;
  QPushButton* BitBtnClose;

  // Read-only: the grid neither inserts, deletes nor edits, and New and
  // Delete are disabled.
  void SetReadOnly(bool ReadOnly);
  bool ReadOnly() const { return FReadOnly; }

  void BitBtnAddClick();
  void BitBtnDelClick();
  void BitBtnCloseClick() { close(); }

 protected:
  bool FormCloseQuery() override;

 private:
  Tdm& FDm;
  TDataSource dsOpening;
  bool FReadOnly = false;
};
