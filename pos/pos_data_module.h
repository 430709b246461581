#pragma once

// The point-of-sale data module: the till set-up (the first row of
// cmconfig) and the till's public state. The application makes one at
// start-up, after the log-on window, and keeps it to the end; a back-office
// window that needs the till's tables makes one of its own while it is
// open (TdmPOS::TScopedInstance), and dmPOS names the application's again
// when that window goes.

#include <QString>

#include "engine/components/table.h"
#include "platform/data/data_source.h"
#include "platform/rtl/datetime.h"

class Tdm;
class TDataSet;

class TdmPOS {
 public:
  // Binds the tables to the main data module's company database.
  explicit TdmPOS(Tdm& Dm);
  ~TdmPOS();
  TdmPOS(const TdmPOS&) = delete;
  TdmPOS& operator=(const TdmPOS&) = delete;

  TVODTable taCMSetup;  // cmconfig on dbKRV, index StoreCode
  TDataSource dsCmSetup;

  // State the windows share (the till screen and its dialogs set most of
  // it).
  bool UpdateGl = false;
  bool Chinese = false;
  bool EnableDisplay = false;
  QString CardType;
  // Decimals of the memo rounding: 0, 1 or 2.
  int RoundDec = 2;
  TDateTime WorkingDate{};
  int CurShift = 1;

  void taCMSetupAfterOpen(TDataSet* DataSet);
  void taCMSetupNewRecord(TDataSet* DataSet);
  void taCMSetupBeforePost(TDataSet* DataSet);
  void taCMSetupAfterPost(TDataSet* DataSet);

  // The account fields of the till set-up, in the order they are checked.
  static const char* const kAccountFields[5];

  // Makes a module of the owner's the one dmPOS names while the owner
  // lives; dmPOS names the one it named before afterwards.
  class TScopedInstance {
   public:
    explicit TScopedInstance(Tdm& Dm);
    ~TScopedInstance();
    TScopedInstance(const TScopedInstance&) = delete;
    TScopedInstance& operator=(const TScopedInstance&) = delete;
    TdmPOS& Module() { return *FModule; }

   private:
    TdmPOS* FPrevious;
    TdmPOS* FModule;
  };

 private:
  Tdm& FDm;
  TdmPOS* FPreviousInstance;
};

// The decimals of the memo rounding of a RoundUp setting: "0" 0, "1" 1,
// anything else 2.
int RoundDecOf(const QString& RoundUp);

// The point-of-sale data module in use; the application's while no
// back-office window has one of its own.
extern TdmPOS* dmPOS;
