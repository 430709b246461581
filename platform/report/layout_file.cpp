#include "platform/report/layout_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <set>

#include "platform/data/db_types.h"
#include "platform/lang/si_custom_lang.h"
#include "platform/report/picture_limits.h"
#include "platform/report/report.h"
#include "platform/report/report_texts.h"

namespace {

const char kFormatTag[] = "qvs report layout";
constexpr double kMaxLength = 10000;  // mm, for positions and sizes
constexpr int kMaxText = 65536;

template <class E>
struct Names {
  E value;
  const char* name;
};

constexpr Names<TBandKind> kBandKinds[] = {
    {TBandKind::Title, "title"},
    {TBandKind::PageHeader, "pageHeader"},
    {TBandKind::ColumnHeader, "columnHeader"},
    {TBandKind::Detail, "detail"},
    {TBandKind::ColumnFooter, "columnFooter"},
    {TBandKind::Summary, "summary"},
    {TBandKind::PageFooter, "pageFooter"},
};
constexpr Names<TComponentKind> kComponentKinds[] = {
    {TComponentKind::Label, "label"},         {TComponentKind::DBText, "dbText"},
    {TComponentKind::DBMemo, "dbMemo"},       {TComponentKind::DBCalc, "dbCalc"},
    {TComponentKind::Variable, "variable"},   {TComponentKind::SystemVariable, "systemVariable"},
    {TComponentKind::Line, "line"},           {TComponentKind::Shape, "shape"},
    {TComponentKind::Image, "image"},         {TComponentKind::DBImage, "dbImage"},
    {TComponentKind::DBBarCode, "dbBarCode"}, {TComponentKind::SubReport, "subReport"},
};
constexpr Names<TTextAlign> kAligns[] = {
    {TTextAlign::Left, "left"}, {TTextAlign::Center, "center"}, {TTextAlign::Right, "right"}};
constexpr Names<TVarEventType> kVarEvents[] = {
    {veNone, "none"},
    {veTraversal, "traversal"},
    {veReportStart, "reportStart"},
    {veGroupStart, "groupStart"},
    {veGroupBeforeHeader, "groupBeforeHeader"},
    {veGroupBeforeFooter, "groupBeforeFooter"},
    {veGroupEnd, "groupEnd"},
};
constexpr Names<TVarDataType> kVarTypes[] = {{dtDouble, "double"}, {dtCurrency, "currency"}};
constexpr Names<TDBCalcType> kCalcTypes[] = {{dcSum, "sum"}, {dcCount, "count"}};
constexpr Names<TSystemVarType> kSysVars[] = {
    {vtPrintDateTime, "printDateTime"}, {vtPrintDate, "printDate"},   {vtPrintTime, "printTime"}, {vtPageNo, "pageNo"},
    {vtPageCount, "pageCount"},         {vtPageNoDesc, "pageNoDesc"},
};
constexpr Names<TNoDataBehavior> kNoData[] = {{ndNothing, "nothing"}, {ndBlankReport, "blankReport"}};
constexpr Names<TOrientation> kOrientations[] = {{TOrientation::Portrait, "portrait"},
                                                 {TOrientation::Landscape, "landscape"}};

template <class E, size_t N>
const char* NameOf(const Names<E> (&table)[N], E value) {
  for (const auto& n : table)
    if (n.value == value) return n.name;
  return table[0].name;
}

QString ColorText(QRgb c) { return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0')); }

// ------------------------------------------------------------------ writing

QJsonObject FontJson(const TReportFont& f) {
  return QJsonObject{{"name", f.Name},
                     {"size", f.Size},
                     {"bold", f.Bold},
                     {"italic", f.Italic},
                     {"underline", f.Underline},
                     {"strikeOut", f.StrikeOut},
                     {"color", ColorText(f.Color)}};
}

QJsonObject SectionJson(const TReportSection& s);

QJsonObject ComponentJson(const TReportComponent& c) {
  QJsonObject o{{"kind", NameOf(kComponentKinds, c.Kind())},
                {"name", c.Name},
                {"left", c.Left},
                {"top", c.Top},
                {"width", c.Width},
                {"height", c.Height},
                {"visible", c.Visible},
                {"align", NameOf(kAligns, c.Alignment)},
                {"font", FontJson(c.Font)}};
  if (c.IsDataAware()) {
    o["pipeline"] = c.DataPipeline;
    o["field"] = c.DataField;
  }
  if (auto* t = dynamic_cast<const TReportTextComponent*>(&c)) {
    o["autoSize"] = t->AutoSize;
    o["wordWrap"] = t->WordWrap;
    o["displayFormat"] = t->DisplayFormat;
    o["blankWhenZero"] = t->BlankWhenZero;
  }
  switch (c.Kind()) {
    case TComponentKind::Label: {
      auto& l = static_cast<const TReportLabel&>(c);
      o["caption"] = l.Caption;
      o["captionKey"] = l.CaptionKey;
      break;
    }
    case TComponentKind::DBText:
      o["suppressRepeatedValues"] = static_cast<const TReportDBText&>(c).SuppressRepeatedValues;
      break;
    case TComponentKind::DBMemo: o["stretch"] = static_cast<const TReportDBMemo&>(c).Stretch; break;
    case TComponentKind::DBCalc: {
      auto& k = static_cast<const TReportDBCalc&>(c);
      o["calcType"] = NameOf(kCalcTypes, k.CalcType);
      o["resetGroup"] = k.ResetGroup;
      break;
    }
    case TComponentKind::Variable: {
      auto& v = static_cast<const TReportVariable&>(c);
      o["dataType"] = NameOf(kVarTypes, v.DataType);
      o["calcType"] = NameOf(kVarEvents, v.CalcType);
      o["calcGroup"] = v.CalcGroup;
      o["resetType"] = NameOf(kVarEvents, v.ResetType);
      o["resetGroup"] = v.ResetGroup;
      o["onCalc"] = v.OnCalc;
      o["onReset"] = v.OnReset;
      break;
    }
    case TComponentKind::SystemVariable:
      o["varType"] = NameOf(kSysVars, static_cast<const TReportSystemVariable&>(c).VarType);
      break;
    case TComponentKind::Line: {
      auto& l = static_cast<const TReportLine&>(c);
      o["vertical"] = l.Vertical;
      o["weight"] = l.Weight;
      break;
    }
    case TComponentKind::Shape: {
      auto& s = static_cast<const TReportShape&>(c);
      o["penWeight"] = s.PenWeight;
      o["penColor"] = ColorText(s.PenColor);
      o["brushColor"] = ColorText(s.BrushColor);
      break;
    }
    case TComponentKind::Image: {
      auto& i = static_cast<const TReportImage&>(c);
      o["stretch"] = i.Stretch;
      if (!i.Picture.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        i.Picture.save(&buffer, "PNG");
        o["picture"] = QString::fromLatin1(png.toBase64());
      }
      break;
    }
    case TComponentKind::DBImage: o["stretch"] = static_cast<const TReportDBImage&>(c).Stretch; break;
    case TComponentKind::DBBarCode: {
      auto& b = static_cast<const TReportDBBarCode&>(c);
      o["barWidth"] = b.BarWidth;
      o["wideRatio"] = b.WideRatio;
      o["barColor"] = ColorText(b.BarColor);
      break;
    }
    case TComponentKind::SubReport: o["report"] = SectionJson(static_cast<const TReportSubReport&>(c).Report()); break;
  }
  return o;
}

QJsonObject BandJson(const TReportBand& b, bool withKind) {
  QJsonObject o;
  if (withKind) o["kind"] = NameOf(kBandKinds, b.Kind());
  o["name"] = b.Name;
  o["height"] = b.Height;
  o["visible"] = b.Visible;
  o["bandsPerRecord"] = b.BandsPerRecord;
  o["alignToBottom"] = b.AlignToBottom;
  o["beforePrint"] = b.BeforePrint;
  o["beforeGenerate"] = b.BeforeGenerate;
  o["afterPrint"] = b.AfterPrint;
  QJsonArray comps;
  for (const auto& c : b.Components()) comps.append(ComponentJson(*c));
  o["components"] = comps;
  return o;
}

QJsonObject SectionJson(const TReportSection& s) {
  QJsonArray bands, groups;
  for (const auto& b : s.Bands()) bands.append(BandJson(*b, true));
  for (const auto& g : s.Groups())
    groups.append(QJsonObject{{"name", g->Name},
                              {"pipeline", g->BreakPipeline},
                              {"field", g->BreakField},
                              {"keepTogether", g->KeepTogether},
                              {"newPage", g->NewPage},
                              {"resetPageNo", g->ResetPageNo},
                              {"header", BandJson(g->Header(), false)},
                              {"footer", BandJson(g->Footer(), false)}});
  return QJsonObject{{"pipeline", s.DataPipeline},
                     {"noData", NameOf(kNoData, s.NoDataBehavior)},
                     {"bands", bands},
                     {"groups", groups}};
}

// ------------------------------------------------------------------ reading

// Reads values by path, so a fault names where it lies.
class Reader {
 public:
  explicit Reader(QString source) : source_(std::move(source)) {}

  [[noreturn]] void Fail(const QString& path, const QString& what) const {
    QString where = path.isEmpty() ? what : path + QStringLiteral(": ") + what;
    throw ELayoutFileError(ToU16(FormatMessage(ReportText(QStringLiteral("LayoutLoadError")), {source_, where})));
  }

  static QString Join(const QString& path, const QString& key) { return path.isEmpty() ? key : path + "." + key; }

  double Num(const QJsonObject& o, const QString& path, const char* key, double def, double lo, double hi) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isDouble()) Fail(Join(path, key), QStringLiteral("a number is expected"));
    double d = v.toDouble();
    if (!std::isfinite(d) || d < lo || d > hi)
      Fail(Join(path, key), QStringLiteral("%1 is outside %2 to %3").arg(d).arg(lo).arg(hi));
    return d;
  }
  int Int(const QJsonObject& o, const QString& path, const char* key, int def, int lo, int hi) const {
    double d = Num(o, path, key, def, lo, hi);
    if (d != std::floor(d)) Fail(Join(path, key), QStringLiteral("a whole number is expected"));
    return static_cast<int>(d);
  }
  bool Bool(const QJsonObject& o, const QString& path, const char* key, bool def) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isBool()) Fail(Join(path, key), QStringLiteral("true or false is expected"));
    return v.toBool();
  }
  QString Str(const QJsonObject& o, const QString& path, const char* key, const QString& def = {},
              int maxLength = kMaxText) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return def;
    if (!v.isString()) Fail(Join(path, key), QStringLiteral("a text is expected"));
    QString s = v.toString();
    if (s.size() > maxLength) Fail(Join(path, key), QStringLiteral("the text is longer than %1").arg(maxLength));
    return s;
  }
  QRgb Color(const QJsonObject& o, const QString& path, const char* key, QRgb def) const {
    QString s = Str(o, path, key, QString(), 9);
    if (s.isEmpty()) return def;
    bool ok = false;
    uint v = s.startsWith(QLatin1Char('#')) ? s.mid(1).toUInt(&ok, 16) : 0;
    if (!ok || s.size() != 9) Fail(Join(path, key), QStringLiteral("a colour #aarrggbb is expected"));
    return v;
  }
  QJsonObject Obj(const QJsonObject& o, const QString& path, const char* key, bool required) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
      if (required) Fail(Join(path, key), QStringLiteral("is missing"));
      return {};
    }
    if (!v.isObject()) Fail(Join(path, key), QStringLiteral("an object is expected"));
    return v.toObject();
  }
  QJsonArray Arr(const QJsonObject& o, const QString& path, const char* key, int maxCount) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return {};
    if (!v.isArray()) Fail(Join(path, key), QStringLiteral("a list is expected"));
    QJsonArray a = v.toArray();
    if (a.size() > maxCount) Fail(Join(path, key), QStringLiteral("more than %1 entries").arg(maxCount));
    return a;
  }
  template <class E, size_t N>
  E Enum(const QJsonObject& o, const QString& path, const char* key, E def, const Names<E> (&table)[N]) const {
    QString s = Str(o, path, key, QString(), 64);
    if (s.isEmpty()) return def;
    for (const auto& n : table)
      if (s == QLatin1String(n.name)) return n.value;
    Fail(Join(path, key), QStringLiteral("'%1' is not known").arg(s));
  }

  TReportFont Font(const QJsonObject& parent, const QString& path) const {
    TReportFont f;
    QJsonObject o = Obj(parent, path, "font", false);
    QString p = Join(path, "font");
    f.Name = Str(o, p, "name", f.Name, 256);
    f.Size = Num(o, p, "size", f.Size, 0.5, 1000);
    f.Bold = Bool(o, p, "bold", false);
    f.Italic = Bool(o, p, "italic", false);
    f.Underline = Bool(o, p, "underline", false);
    f.StrikeOut = Bool(o, p, "strikeOut", false);
    f.Color = Color(o, p, "color", f.Color);
    return f;
  }

  void Section(const QJsonObject& o, const QString& path, TReportSection& s, int depth) {
    if (depth > kMaxSubReportDepth)
      Fail(path, QStringLiteral("sub-reports nest deeper than %1").arg(kMaxSubReportDepth));
    s.DataPipeline = Str(o, path, "pipeline", {}, 256);
    s.NoDataBehavior = Enum(o, path, "noData", s.NoDataBehavior, kNoData);
    QJsonArray bands = Arr(o, path, "bands", 16);
    for (qsizetype i = 0; i < bands.size(); ++i) {
      QString p = QStringLiteral("%1[%2]").arg(Join(path, "bands")).arg(i);
      if (!bands[i].isObject()) Fail(p, QStringLiteral("an object is expected"));
      QJsonObject b = bands[i].toObject();
      if (b.value(QLatin1String("kind")).isUndefined()) Fail(Join(p, "kind"), QStringLiteral("is missing"));
      TBandKind kind = Enum(b, p, "kind", TBandKind::Detail, kBandKinds);
      if (s.Band(kind)) Fail(p, QStringLiteral("a second %1 band").arg(QLatin1String(NameOf(kBandKinds, kind))));
      Band(b, p, s.AddBand(kind), depth);
    }
    QJsonArray groups = Arr(o, path, "groups", 50);
    for (qsizetype i = 0; i < groups.size(); ++i) {
      QString p = QStringLiteral("%1[%2]").arg(Join(path, "groups")).arg(i);
      if (!groups[i].isObject()) Fail(p, QStringLiteral("an object is expected"));
      QJsonObject g = groups[i].toObject();
      TReportGroup& group = s.AddGroup(Str(g, p, "name", {}, 256), Str(g, p, "field", {}, 256));
      group.BreakPipeline = Str(g, p, "pipeline", {}, 256);
      group.KeepTogether = Bool(g, p, "keepTogether", false);
      group.NewPage = Bool(g, p, "newPage", false);
      group.ResetPageNo = Bool(g, p, "resetPageNo", false);
      Band(Obj(g, p, "header", false), Join(p, "header"), group.Header(), depth);
      Band(Obj(g, p, "footer", false), Join(p, "footer"), group.Footer(), depth);
    }
  }

  void Band(const QJsonObject& o, const QString& path, TReportBand& b, int depth) {
    b.Name = Str(o, path, "name", {}, 256);
    b.Height = Num(o, path, "height", 0, 0, kMaxLength);
    b.Visible = Bool(o, path, "visible", true);
    b.BandsPerRecord = Int(o, path, "bandsPerRecord", 1, 0, 65536);
    b.AlignToBottom = Bool(o, path, "alignToBottom", false);
    b.BeforePrint = Str(o, path, "beforePrint", {}, 256);
    b.BeforeGenerate = Str(o, path, "beforeGenerate", {}, 256);
    b.AfterPrint = Str(o, path, "afterPrint", {}, 256);
    QJsonArray comps = Arr(o, path, "components", kMaxLayoutComponents);
    for (qsizetype i = 0; i < comps.size(); ++i) {
      QString p = QStringLiteral("%1[%2]").arg(Join(path, "components")).arg(i);
      if (!comps[i].isObject()) Fail(p, QStringLiteral("an object is expected"));
      if (++components_ > kMaxLayoutComponents)
        Fail(p, QStringLiteral("more than %1 components").arg(kMaxLayoutComponents));
      b.AddComponent(Component(comps[i].toObject(), p, depth));
    }
  }

  std::unique_ptr<TReportComponent> Component(const QJsonObject& o, const QString& path, int depth) {
    if (o.value(QLatin1String("kind")).isUndefined()) Fail(Join(path, "kind"), QStringLiteral("is missing"));
    TComponentKind kind = Enum(o, path, "kind", TComponentKind::Label, kComponentKinds);
    std::unique_ptr<TReportComponent> c;
    switch (kind) {
      case TComponentKind::Label: {
        auto l = std::make_unique<TReportLabel>();
        l->Caption = Str(o, path, "caption");
        l->CaptionKey = Str(o, path, "captionKey", {}, 256);
        c = std::move(l);
        break;
      }
      case TComponentKind::DBText: {
        auto t = std::make_unique<TReportDBText>();
        t->SuppressRepeatedValues = Bool(o, path, "suppressRepeatedValues", false);
        c = std::move(t);
        break;
      }
      case TComponentKind::DBMemo: {
        auto m = std::make_unique<TReportDBMemo>();
        m->Stretch = Bool(o, path, "stretch", true);
        c = std::move(m);
        break;
      }
      case TComponentKind::DBCalc: {
        auto k = std::make_unique<TReportDBCalc>();
        k->CalcType = Enum(o, path, "calcType", dcSum, kCalcTypes);
        k->ResetGroup = Str(o, path, "resetGroup", {}, 256);
        c = std::move(k);
        break;
      }
      case TComponentKind::Variable: {
        auto v = std::make_unique<TReportVariable>();
        v->DataType = Enum(o, path, "dataType", dtDouble, kVarTypes);
        v->CalcType = Enum(o, path, "calcType", veTraversal, kVarEvents);
        v->CalcGroup = Str(o, path, "calcGroup", {}, 256);
        v->ResetType = Enum(o, path, "resetType", veReportStart, kVarEvents);
        v->ResetGroup = Str(o, path, "resetGroup", {}, 256);
        v->OnCalc = Str(o, path, "onCalc", {}, 256);
        v->OnReset = Str(o, path, "onReset", {}, 256);
        c = std::move(v);
        break;
      }
      case TComponentKind::SystemVariable: {
        auto s = std::make_unique<TReportSystemVariable>();
        s->VarType = Enum(o, path, "varType", vtPrintDateTime, kSysVars);
        c = std::move(s);
        break;
      }
      case TComponentKind::Line: {
        auto l = std::make_unique<TReportLine>();
        l->Vertical = Bool(o, path, "vertical", false);
        l->Weight = Num(o, path, "weight", l->Weight, 0, 100);
        c = std::move(l);
        break;
      }
      case TComponentKind::Shape: {
        auto s = std::make_unique<TReportShape>();
        s->PenWeight = Num(o, path, "penWeight", s->PenWeight, 0, 100);
        s->PenColor = Color(o, path, "penColor", s->PenColor);
        s->BrushColor = Color(o, path, "brushColor", s->BrushColor);
        c = std::move(s);
        break;
      }
      case TComponentKind::Image: {
        auto i = std::make_unique<TReportImage>();
        i->Stretch = Bool(o, path, "stretch", false);
        QString data = Str(o, path, "picture", {}, static_cast<int>(kMaxLayoutFileBytes));
        if (!data.isEmpty()) {
          QByteArray bytes = QByteArray::fromBase64(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
          if (bytes.isEmpty()) Fail(Join(path, "picture"), QStringLiteral("the picture is not base64"));
          QString why;
          if (!DecodeBoundedPicture(bytes, i->Picture, &why)) Fail(Join(path, "picture"), why);
        }
        c = std::move(i);
        break;
      }
      case TComponentKind::DBImage: {
        auto i = std::make_unique<TReportDBImage>();
        i->Stretch = Bool(o, path, "stretch", true);
        c = std::move(i);
        break;
      }
      case TComponentKind::DBBarCode: {
        auto b = std::make_unique<TReportDBBarCode>();
        b->BarWidth = Num(o, path, "barWidth", b->BarWidth, 0.01, 100);
        b->WideRatio = Num(o, path, "wideRatio", b->WideRatio, 2, 3);
        b->BarColor = Color(o, path, "barColor", b->BarColor);
        c = std::move(b);
        break;
      }
      case TComponentKind::SubReport: {
        auto s = std::make_unique<TReportSubReport>();
        Section(Obj(o, path, "report", true), Join(path, "report"), s->Report(), depth + 1);
        c = std::move(s);
        break;
      }
    }
    c->Name = Str(o, path, "name", {}, 256);
    if (!c->Name.isEmpty() && !names_.insert(c->Name.toUpper()).second)
      Fail(Join(path, "name"), QStringLiteral("the name %1 is used twice").arg(c->Name));
    c->Left = Num(o, path, "left", 0, -kMaxLength, kMaxLength);
    c->Top = Num(o, path, "top", 0, -kMaxLength, kMaxLength);
    c->Width = Num(o, path, "width", 0, 0, kMaxLength);
    c->Height = Num(o, path, "height", 0, 0, kMaxLength);
    c->Visible = Bool(o, path, "visible", true);
    c->Alignment = Enum(o, path, "align", TTextAlign::Left, kAligns);
    c->Font = Font(o, path);
    if (c->IsDataAware()) {
      c->DataPipeline = Str(o, path, "pipeline", {}, 256);
      c->DataField = Str(o, path, "field", {}, 256);
    }
    if (auto* t = dynamic_cast<TReportTextComponent*>(c.get())) {
      t->AutoSize = Bool(o, path, "autoSize", false);
      t->WordWrap = Bool(o, path, "wordWrap", t->WordWrap);
      t->DisplayFormat = Str(o, path, "displayFormat", {}, 256);
      t->BlankWhenZero = Bool(o, path, "blankWhenZero", false);
    }
    return c;
  }

  std::unique_ptr<TReportLayout> Layout(const QJsonObject& root) {
    if (Str(root, {}, "format", {}, 64) != QLatin1String(kFormatTag))
      Fail({}, QStringLiteral("it is not a report layout"));
    QJsonValue version = root.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() != kLayoutFileVersion)
      Fail({}, QStringLiteral("layout version %1 is not supported").arg(version.toVariant().toString()));
    auto l = std::make_unique<TReportLayout>();
    QJsonObject page = Obj(root, {}, "page", true);
    TPageSetup& p = l->Page;
    p.PaperName = Str(page, "page", "paper", p.PaperName, 32);
    p.PaperWidth = Num(page, "page", "width", p.PaperWidth, 1, 5000);
    p.PaperHeight = Num(page, "page", "height", p.PaperHeight, 1, 5000);
    p.Orientation = Enum(page, "page", "orientation", TOrientation::Portrait, kOrientations);
    QJsonArray margins = Arr(page, "page", "margins", 4);
    if (!margins.isEmpty()) {
      if (margins.size() != 4) Fail("page.margins", QStringLiteral("four numbers are expected"));
      double m[4];
      for (int i = 0; i < 4; ++i) {
        if (!margins[i].isDouble() || margins[i].toDouble() < 0 || margins[i].toDouble() > 1000)
          Fail("page.margins", QStringLiteral("four numbers from 0 to 1000 are expected"));
        m[i] = margins[i].toDouble();
      }
      p.MarginLeft = m[0];
      p.MarginTop = m[1];
      p.MarginRight = m[2];
      p.MarginBottom = m[3];
    }
    p.Columns = Int(page, "page", "columns", 1, 1, 100);
    QJsonArray positions = Arr(page, "page", "columnPositions", 100);
    for (const QJsonValue& v : positions) {
      if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() > 5000)
        Fail("page.columnPositions", QStringLiteral("numbers from 0 to 5000 are expected"));
      p.ColumnPositions.push_back(v.toDouble());
    }
    p.ColumnWidth = Num(page, "page", "columnWidth", 0, 0, 5000);

    QJsonObject set = Obj(root, {}, "settings", false);
    TReportSettings& s = l->Settings;
    const QString sp = QStringLiteral("settings");
    s.TwoPass = Bool(set, sp, "twoPass", false);
    s.ShowPrintDialog = Bool(set, sp, "showPrintDialog", false);
    s.DocumentName = Str(set, sp, "documentName", {}, 1024);
    s.AllowPrintToFile = Bool(set, sp, "allowPrintToFile", true);
    s.TextFileName = Str(set, sp, "textFileName", {}, 4096);
    s.DefaultFileFormat = Str(set, sp, "defaultFileFormat", s.DefaultFileFormat, 16);
    s.OpenFile = Bool(set, sp, "openFile", false);
    QJsonObject pdf = Obj(set, sp, "pdf", false);
    s.Pdf.Title = Str(pdf, "settings.pdf", "title", {}, 1024);
    s.Pdf.Author = Str(pdf, "settings.pdf", "author", {}, 1024);
    s.Pdf.Subject = Str(pdf, "settings.pdf", "subject", {}, 1024);
    s.Pdf.Creator = Str(pdf, "settings.pdf", "creator", {}, 1024);
    QJsonObject xls = Obj(set, sp, "xls", false);
    s.Xls.Title = Str(xls, "settings.xls", "title", {}, 1024);
    s.Xls.Author = Str(xls, "settings.xls", "author", {}, 1024);
    s.Xls.Subject = Str(xls, "settings.xls", "subject", {}, 1024);
    s.Xls.ApplicationName = Str(xls, "settings.xls", "applicationName", {}, 1024);
    QJsonObject mail = Obj(set, sp, "email", false);
    s.Email.Enabled = Bool(mail, "settings.email", "enabled", false);
    s.Email.FileName = Str(mail, "settings.email", "fileName", {}, 4096);
    s.Email.ReportFormat = Str(mail, "settings.email", "reportFormat", s.Email.ReportFormat, 16);
    s.Email.Subject = Str(mail, "settings.email", "subject", {}, 1024);
    s.Email.ShowCancelDialog = Bool(mail, "settings.email", "showCancelDialog", true);
    s.Email.ShowEmailDialog = Bool(mail, "settings.email", "showEmailDialog", false);
    s.TextSearch = Bool(set, sp, "textSearch", false);
    s.Language = Int(set, sp, "language", 0, 0, 3);
    s.ImageResolution = Num(set, sp, "imageResolution", s.ImageResolution, 10, 1200);

    QJsonObject events = Obj(root, {}, "events", false);
    l->BeforePrint = Str(events, "events", "beforePrint", {}, 256);
    l->StartSecondPass = Str(events, "events", "startSecondPass", {}, 256);
    l->EndColumn = Str(events, "events", "endColumn", {}, 256);

    Section(Obj(root, {}, "body", true), QStringLiteral("body"), l->Body(), 0);
    return l;
  }

 private:
  QString source_;
  int components_ = 0;
  std::set<QString> names_;
};

// Bounds nesting and the number of objects before the JSON parser builds
// anything: a crafted file could otherwise have it allocate without end.
void PreScan(const QByteArray& json, const Reader& reader) {
  int depth = 0, objects = 0;
  bool inString = false, escaped = false;
  for (char c : json) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{':
        if (++objects > kMaxLayoutObjects)
          reader.Fail({}, QStringLiteral("more than %1 objects").arg(kMaxLayoutObjects));
        [[fallthrough]];
      case '[':
        if (++depth > kMaxLayoutNesting)
          reader.Fail({}, QStringLiteral("nested deeper than %1").arg(kMaxLayoutNesting));
        break;
      case '}':
      case ']': --depth; break;
      default: break;
    }
  }
}

}  // namespace

QByteArray LayoutToJson(const TReportLayout& l) {
  const TPageSetup& p = l.Page;
  QJsonArray positions;
  for (double x : p.ColumnPositions) positions.append(x);
  QJsonObject page{{"paper", p.PaperName},
                   {"width", p.PaperWidth},
                   {"height", p.PaperHeight},
                   {"orientation", NameOf(kOrientations, p.Orientation)},
                   {"margins", QJsonArray{p.MarginLeft, p.MarginTop, p.MarginRight, p.MarginBottom}},
                   {"columns", p.Columns},
                   {"columnPositions", positions},
                   {"columnWidth", p.ColumnWidth}};
  const TReportSettings& s = l.Settings;
  QJsonObject settings{
      {"twoPass", s.TwoPass},
      {"showPrintDialog", s.ShowPrintDialog},
      {"documentName", s.DocumentName},
      {"allowPrintToFile", s.AllowPrintToFile},
      {"textFileName", s.TextFileName},
      {"defaultFileFormat", s.DefaultFileFormat},
      {"openFile", s.OpenFile},
      {"pdf",
       QJsonObject{
           {"title", s.Pdf.Title}, {"author", s.Pdf.Author}, {"subject", s.Pdf.Subject}, {"creator", s.Pdf.Creator}}},
      {"xls", QJsonObject{{"title", s.Xls.Title},
                          {"author", s.Xls.Author},
                          {"subject", s.Xls.Subject},
                          {"applicationName", s.Xls.ApplicationName}}},
      {"email", QJsonObject{{"enabled", s.Email.Enabled},
                            {"fileName", s.Email.FileName},
                            {"reportFormat", s.Email.ReportFormat},
                            {"subject", s.Email.Subject},
                            {"showCancelDialog", s.Email.ShowCancelDialog},
                            {"showEmailDialog", s.Email.ShowEmailDialog}}},
      {"textSearch", s.TextSearch},
      {"language", s.Language},
      {"imageResolution", s.ImageResolution}};
  QJsonObject root{
      {"format", kFormatTag},
      {"version", kLayoutFileVersion},
      {"page", page},
      {"settings", settings},
      {"events",
       QJsonObject{{"beforePrint", l.BeforePrint}, {"startSecondPass", l.StartSecondPass}, {"endColumn", l.EndColumn}}},
      {"body", SectionJson(l.Body())}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

QJsonObject ParseRoot(const QByteArray& json, Reader& reader) {
  if (json.trimmed().isEmpty()) reader.Fail({}, QStringLiteral("the file is empty"));
  PreScan(json, reader);
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError)
    reader.Fail({}, QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset));
  if (!doc.isObject()) reader.Fail({}, QStringLiteral("it is not a report layout"));
  return doc.object();
}

}  // namespace

std::unique_ptr<TReportLayout> ParseLayout(const QByteArray& json, const QString& sourceName) {
  Reader reader(sourceName);
  return reader.Layout(ParseRoot(json, reader));
}

std::unique_ptr<TReportLayout> CopyLayout(const TReportLayout& layout) {
  return ParseLayout(LayoutToJson(layout), QStringLiteral("(copy)"));
}

QByteArray ComponentsToJson(const std::vector<const TReportComponent*>& components) {
  QJsonArray list;
  for (const TReportComponent* c : components) list.append(ComponentJson(*c));
  QJsonObject root{{"format", kFormatTag}, {"version", kLayoutFileVersion}, {"components", list}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::vector<std::unique_ptr<TReportComponent>> ParseComponents(const QByteArray& json, const QString& sourceName) {
  Reader reader(sourceName);
  QJsonObject root = ParseRoot(json, reader);
  if (reader.Str(root, {}, "format", {}, 64) != QLatin1String(kFormatTag))
    reader.Fail({}, QStringLiteral("it is not a report layout"));
  QJsonValue version = root.value(QLatin1String("version"));
  if (!version.isDouble() || version.toDouble() != kLayoutFileVersion)
    reader.Fail({}, QStringLiteral("layout version %1 is not supported").arg(version.toVariant().toString()));
  std::vector<std::unique_ptr<TReportComponent>> out;
  QJsonArray list = reader.Arr(root, {}, "components", kMaxLayoutComponents);
  for (qsizetype i = 0; i < list.size(); ++i) {
    QString p = QStringLiteral("components[%1]").arg(i);
    if (!list[i].isObject()) reader.Fail(p, QStringLiteral("an object is expected"));
    out.push_back(reader.Component(list[i].toObject(), p, 0));
  }
  return out;
}

std::unique_ptr<TReportLayout> ReadLayoutFile(const QString& fileName) {
  Reader reader(fileName);
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) reader.Fail({}, file.errorString());
  if (file.size() > kMaxLayoutFileBytes)
    reader.Fail({}, QStringLiteral("the file is larger than %1 bytes").arg(kMaxLayoutFileBytes));
  QByteArray json = file.read(kMaxLayoutFileBytes + 1);
  if (json.size() > kMaxLayoutFileBytes)
    reader.Fail({}, QStringLiteral("the file is larger than %1 bytes").arg(kMaxLayoutFileBytes));
  return ParseLayout(json, fileName);
}

void WriteLayoutFile(const TReportLayout& layout, const QString& fileName) {
  QSaveFile file(fileName);
  auto fail = [&](const QString& why) {
    throw EReportError(ToU16(FormatMessage(ReportText(QStringLiteral("LayoutSaveError")), {fileName, why})));
  };
  // Unbuffered: a short write shows at once (see report_files.cpp).
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(file.errorString());
  QByteArray json = LayoutToJson(layout);
  if (file.write(json) != json.size()) fail(QStringLiteral("the disk is full"));
  if (!file.commit()) fail(file.errorString());
}
