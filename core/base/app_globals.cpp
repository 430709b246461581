/*
 * Gives each piece of shared program state its one definition and starting value; Application()
 * builds its record on the first call.
 */
#include "core/base/app_globals.h"

QString ProgramEdition;
QString LanguageCode;
QString TillId;
QString TempPath;
int PeriodCount = 12;
bool InsertingItemLine = false;
bool ImportingData = false;
bool CopyingDocument = false;
bool UpdatingUnitPrices = false;
bool LoadingWorkLines = false;
QString CompanyTaxType;
bool TaxBeforeDiscount = false;
QString DataPath;
QString UserId;

TApplicationInfo& Application() {
  static TApplicationInfo info;
  return info;
}
