/*
 * Gives typed access to one INI key. Text and SetText are the two methods that open the file, each
 * through an IniFile that lives for that one call, while Value and State convert on top of them.
 * FText holds only the last outcome and is never used to answer a read.
 */
#include "core/base/settings_file.h"

#include "platform/ini/ini_file.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

void TProInifile::SetDefaultText(const QString& value) {
  if (value != FDefaultText) FDefaultText = value;
}

void TProInifile::SetEntry(const QString& value) {
  if (value != FEntry) FEntry = value;
}

void TProInifile::SetFileName(const QString& value) {
  if (value != FFileName) FFileName = value;
}

void TProInifile::SetSection(const QString& value) {
  if (value != FSection) FSection = value;
}

QString TProInifile::Text() {
  if (!Addressed()) {
    // Clearing keeps LastText from showing the answer of an earlier key.
    FText.clear();
    return FText;
  }
  IniFile file(FFileName.toStdString());
  FText = QString::fromStdU16String(
      file.ReadString(FSection.toStdU16String(), FEntry.toStdU16String(), FDefaultText.toStdU16String()));
  return FText;
}

void TProInifile::SetText(const QString& value) {
  if (!Addressed()) return;
  IniFile file(FFileName.toStdString());
  // FText changes only once the write has succeeded.
  if (file.WriteString(FSection.toStdU16String(), FEntry.toStdU16String(), value.toStdU16String())) {
    FText = value;
  }
}

namespace {

bool ReadsAsTrue(const QString& text) {
  const std::u16string upper = UpperCase(text.toStdU16String());
  return upper == u"TRUE" || upper == u"YES" || text == QLatin1String("1");
}

}  // namespace

int TProInifile::Value() {
  // One read serves both conversions: "12" parses to 12, while "yes" raises EConvertError and
  // counts 1.
  const QString text = Text();
  try {
    return StrToInt(text.toStdU16String());
  } catch (const EConvertError&) {
    return ReadsAsTrue(text) ? 1 : 0;
  }
}

void TProInifile::SetValue(int value) { SetText(QString::fromStdU16String(IntToStr(value))); }

bool TProInifile::State() { return ReadsAsTrue(Text()); }

void TProInifile::SetState(bool value) { SetText(value ? QStringLiteral("True") : QStringLiteral("False")); }
