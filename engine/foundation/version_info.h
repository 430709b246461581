#pragma once

#include <string>

// The descriptive texts of a module file. Linux libraries carry no version
// resources, so every text but FileName stays empty, which the callers
// (external modules) accept.
class TVODVersionInfo {
 public:
  explicit TVODVersionInfo(std::string ModuleFileName);

  const std::string& FileName() const { return FFileName; }
  const std::string& FileDescription() const { return FFileDescription; }
  const std::string& FileVersion() const { return FFileVersion; }
  const std::string& OriginalFilename() const { return FOriginalFilename; }
  const std::string& CompanyName() const { return FCompanyName; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& ProductVersion() const { return FProductVersion; }
  const std::string& InternalName() const { return FInternalName; }
  const std::string& LegalCopyright() const { return FLegalCopyright; }

 private:
  std::string FFileName;
  std::string FFileDescription;
  std::string FFileVersion;
  std::string FOriginalFilename;
  std::string FCompanyName;
  std::string FProductName;
  std::string FProductVersion;
  std::string FInternalName;
  std::string FLegalCopyright;
};
