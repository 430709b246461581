#pragma once

#include <QPushButton>

#include "platform/ui/form_base.h"

class TDBEdit;
class TDBMemo;
class TDBImage;

// "Company Information": the company's name, address, contacts and logo,
// the one row of company. Typing into a field of an empty table makes the
// row (its new-row rule fills it).
class TfmCompany : public TForm {
  Q_OBJECT

 public:
  explicit TfmCompany(QWidget* parent = nullptr);
  ~TfmCompany() override;

  TDBEdit *DBEditENAME, *DBEditTELNO, *DBEditFAXNO, *DBEditEMAIL, *DBEditURL;
  TDBMemo* DBMemoEADD;
  TDBImage* db_image;
  QPushButton *BitBtnLoad, *BitBtnDelete, *BitBtnExit;
  bool CloseTable = false;

  // The picture of a file becomes the logo (the row is put into edit).
  void LoadLogo(const QString& FileName);
  void BitBtnLoadClick();
  void BitBtnDeleteClick();
  void BitBtnExitClick() { close(); }

 protected:
  void FormClose() override;

 private:
  void EditRow();
};

void RegisterCompanyCommand();
