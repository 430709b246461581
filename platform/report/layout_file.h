#pragma once

// Layout files: a JSON document of our own, versioned, holding the page
// set-up, the report settings, bands, groups and components with their
// properties, pipelines by user name and events by handler name. Texts are
// Unicode (UTF-8 in the file).
//
// A layout file lies in a folder users write and may be made by the
// designer or by anyone: it is outside input. The reader bounds the file's
// size, its nesting and its number of objects before it parses, checks
// every value's type and range, refuses unknown kinds and oversized
// pictures, and builds a new layout that replaces the report's only when
// the whole file was read. Nothing in a file runs code: events are names
// the owner's handlers answer to, or nothing.

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "platform/report/report_layout.h"

constexpr int kLayoutFileVersion = 1;
constexpr qint64 kMaxLayoutFileBytes = 32LL * 1024 * 1024;
constexpr int kMaxLayoutNesting = 64;     // JSON arrays and objects
constexpr int kMaxLayoutObjects = 60000;  // JSON objects in the file
constexpr int kMaxLayoutComponents = 10000;
constexpr int kMaxSubReportDepth = 8;

// Reads a layout; raises ELayoutFileError naming the file and the fault.
std::unique_ptr<TReportLayout> ReadLayoutFile(const QString& fileName);
std::unique_ptr<TReportLayout> ParseLayout(const QByteArray& json, const QString& sourceName);
// Writes a layout beside the file first and then puts it in place; raises
// EReportError when it cannot.
void WriteLayoutFile(const TReportLayout& layout, const QString& fileName);
QByteArray LayoutToJson(const TReportLayout& layout);
// A copy of a layout, made through its file form, so it is exactly what
// saving and loading it again would give; raises ELayoutFileError when the
// layout could not be read back from a file (a duplicate name, a value out
// of range).
std::unique_ptr<TReportLayout> CopyLayout(const TReportLayout& layout);
// Components (sub-reports with their bands) in the file form and back, for
// copying and pasting within layouts; the reader checks them as it checks
// a file.
QByteArray ComponentsToJson(const std::vector<const TReportComponent*>& components);
std::vector<std::unique_ptr<TReportComponent>> ParseComponents(const QByteArray& json, const QString& sourceName);
