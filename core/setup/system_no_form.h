#pragma once

#include <QPushButton>
#include <QTabWidget>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/ui/form_base.h"

class TDBEdit;

// "Transaction Numbers File": the next number of every document kind, the
// one row of SystemNo. The pages follow the program files beside the
// program: the retailing numbers belong to the point-of-sale program, the
// voucher and sales numbers to the back office.
class TfmSystemNo : public TForm {
  Q_OBJECT

 public:
  explicit TfmSystemNo(QWidget* parent = nullptr);
  ~TfmSystemNo() override;

  QTabWidget* PageControl1;
  QWidget *tsVoucher, *tsSales, *tsRetailing, *tsPurchase, *tsStock;
  QPushButton* BitBtnClose;
  TDataSource dsSystemNo;
  // It opened the numbering table and closes it again.
  bool CloseTable = false;

  // The edit of a field, by the field's name.
  TDBEdit* EditOf(const QString& Field) const;

  void BitBtnCloseClick() { close(); }

 protected:
  void FormClose() override;

 private:
  std::vector<TDBEdit*> FEdits;
};

void RegisterSystemNoCommand();
