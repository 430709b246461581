#pragma once

// The three tender dialogs of the till and of the memo payment screen: cash
// (writes the cash tender row itself), change (shows what to give back)
// and card (takes a typed or swiped number and checks it; the caller
// writes the tender row from what it holds). The program makes each once,
// after the point-of-sale data module, and keeps it to the end; the
// screens fill them, show them modally and read them back.

#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "platform/ui/form_base.h"

class TdmPOS;
class TDBCalcEdit;
class TDBEdit;

// What a cash tender did: the change to give (0 when none) and the
// amounts the change dialog shows.
struct TCashTender {
  double Change = 0;
  double Tendered = 0;
  QString CurCode;
  double CurRate = 1;
};

// The cash tender of the memo (Issuer other than 'P') or of the memo
// payment ('P') being entered: writes or replaces the document's "CASH"
// row with what of Tendered is due and sets the document's ChangeAmt. A
// tender of 0 leaves the rows alone and the change at 0. Refusals of the
// tender rules propagate.
TCashTender ApplyCashTender(TdmPOS& Pos, QChar Issuer, double Tendered);

class TfmChange : public TForm {
  Q_OBJECT

 public:
  explicit TfmChange(QWidget* parent = nullptr);

  QLabel *LabelCashAmt, *LabelChangeAmt, *LabelLocalChangeAmt;
  QLabel *lbCash, *lbChange;

 protected:
  void FormShow() override;
  bool FormKeyDown(QKeyEvent* key) override;
  bool FormCloseQuery() override { return closeAllowed_; }

 private:
  bool closeAllowed_ = false;
};

class TfmCash : public TForm {
  Q_OBJECT

 public:
  explicit TfmCash(QWidget* parent = nullptr);

  // 'S' while the till tenders a memo, 'P' while the memo payment screen
  // tenders a payment.
  QChar Issuer = QLatin1Char('S');
  QLabel *LabelTotalAmt, *lbTotal, *lbPaid;
  TDBCalcEdit* EditPaid;
  TDBEdit* DBEditTotalAmount;

 protected:
  void FormShow() override;
  bool FormKeyDown(QKeyEvent* key) override;
};

class TfmCard : public TForm {
  Q_OBJECT

 public:
  explicit TfmCard(QWidget* parent = nullptr);

  // The number as checked (the full number stays in this dialog; the
  // caller stores its masked form) and the expiry of a swiped track.
  QString CardNo, GoodThrMM, GoodThrYY;
  // The payment may not exceed this by more than 0.005.
  double InvAmt = 0;

  QLabel* LabelPayTaye;
  TDBEdit* DBEditTotalAmount;
  QLineEdit *EditCardNo, *EditGoodThu, *EditGoodThu2, *EditOwner, *EditCardType;
  TDBCalcEdit* ACEditPayment;
  QLabel *lbInvAmt, *lbCardNo, *lbGoodThu, *lbOwner, *lbCardType, *lbPayment;

  // Empties the number, expiry and owner before a use.
  void ClearCard();
  // Appends the tender row of the card just taken, of Payment in local
  // currency, to the tenders of Pos (its code is Pos.CardType): the row
  // keeps the local amount charged, its foreign amount at CurRate.
  void AppendTender(TdmPOS& Pos, const QString& CurCode, double CurRate, double Payment);

 protected:
  void FormShow() override;
  bool FormKeyDown(QKeyEvent* key) override;

 private:
  void CheckNumber();
};

// The shared dialogs, made at start-up after the point-of-sale data module.
extern TfmCash* fmCash;
extern TfmChange* fmChange;
extern TfmCard* fmCard;

// Owns the three dialogs and names them in fmCash, fmChange and fmCard
// while it lives.
class TTenderDialogs {
 public:
  TTenderDialogs();
  ~TTenderDialogs();
  TTenderDialogs(const TTenderDialogs&) = delete;
  TTenderDialogs& operator=(const TTenderDialogs&) = delete;

 private:
  std::unique_ptr<TfmCash> FCash;
  std::unique_ptr<TfmChange> FChange;
  std::unique_ptr<TfmCard> FCard;
};
