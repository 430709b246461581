/*
 * Builds the data of the three sample shops and a 91-day trading history for one of them; nothing
 * here writes to a database. MakeShop picks one language's column from the constant tables, and
 * ShopOf keeps the finished shops for the life of the program. MakeHistory then plans documents,
 * payments, till memos and vouchers, and lists them as dated events. Plans refer to items,
 * vendors, customers and members by index, so a history belongs with the shop it was made from.
 * The figure functions at the end work out from shop and history what totals, tax, stock and debts
 * should come to.
 */
#include "app/sample_shop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "core/base/shared_routines.h"

namespace samples {

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// One text in the three languages.
struct T3 {
  const char* En;
  const char* Tc;
  const char* Sc;
  // 2 picks Tc and 3 picks Sc; any other number falls back to En. The same order, less one,
  // indexes the per-shop arrays in the tables below.
  QString In(int Language) const { return U(Language == 2 ? Tc : Language == 3 ? Sc : En); }
};

// ---- The goods, the same shelves in every shop

struct TItemRow {
  const char* Code;
  // Index into kClasses. MakeShop copies the class text into the item, so it matches an entry of
  // the shop's Classes exactly.
  int Class;
  // 'S' marks a service: it gets no cost and no bar code, is kept out of the random product picks,
  // and its quantity on hand is reported as 0.
  char Type;
  bool Taxable;
  T3 Unit;
  T3 Name;
  // Shelf price including tax. SaleTax and MemoTax take the tax out of it rather than adding it on
  // top.
  double Price[3];  // pounds, New Taiwan dollars, yuan
  // Quantity in stock when the books begin; QuantityOnHand starts counting from it.
  double Opening;
  // Index into kVendors, or -1 for the services, which have no supplier.
  int Vendor;
};

// clang-format off
const T3 kClasses[] = {
    {"STATIONERY", "文具", "文具"},   {"SNACKS", "零食", "零食"},         {"DRINKS", "飲品", "饮品"},
    {"HOUSEHOLD", "家居用品", "家居用品"}, {"GIFTS", "禮品", "礼品"}, {"SERVICES", "服務", "服务"},
};
// clang-format on

// clang-format off
const TItemRow kItems[] = {
    {"ST001", 0, 'P', true, {"REAM", "包", "包"},
     {"A4 copy paper 80gsm, 500 sheets", "A4影印紙 80磅 500張", "A4复印纸 80克 500张"}, {4.99, 139, 25.9}, 40, 0},
    {"ST002", 0, 'P', true, {"PCS", "支", "支"}, {"Ballpoint pen, blue", "原子筆 藍色", "圆珠笔 蓝色"},
     {0.89, 15, 2.5}, 200, 0},
    {"ST003", 0, 'P', true, {"PCS", "支", "支"}, {"Ballpoint pen, black", "原子筆 黑色", "圆珠笔 黑色"},
     {0.89, 15, 2.5}, 200, 0},
    {"ST004", 0, 'P', true, {"SET", "組", "套"}, {"Gel pens, 10 colours", "中性筆 10色組", "中性笔 10色套装"},
     {6.49, 180, 29.9}, 30, 0},
    {"ST005", 0, 'P', true, {"BOX", "盒", "盒"}, {"HB pencils, box of 12", "HB鉛筆 12支裝", "HB铅笔 12支装"},
     {2.99, 60, 12}, 60, 0},
    {"ST006", 0, 'P', true, {"PCS", "個", "个"}, {"Eraser", "橡皮擦", "橡皮"}, {0.59, 10, 1.5}, 150, 0},
    {"ST007", 0, 'P', true, {"PCS", "本", "本"}, {"Notebook A5, lined", "A5橫線筆記本", "A5横线笔记本"},
     {2.49, 45, 8.5}, 120, 0},
    {"ST008", 0, 'P', true, {"PCS", "個", "个"}, {"Stapler", "釘書機", "订书机"}, {5.99, 120, 19.9}, 25, 0},
    {"ST009", 0, 'P', true, {"BOX", "盒", "盒"}, {"Staples No. 10", "10號釘書針", "10号订书钉"}, {1.29, 20, 3},
     80, 0},
    {"ST010", 0, 'P', true, {"PACK", "本", "本"}, {"Sticky notes 76 x 76", "便利貼 76x76", "便利贴 76x76"},
     {1.99, 35, 6.5}, 100, 0},
    {"SN001", 1, 'P', true, {"PKT", "包", "包"}, {"Potato crisps, sea salt", "洋芋片 海鹽口味", "薯片 海盐味"},
     {1.25, 35, 7.5}, 120, 1},
    {"SN002", 1, 'P', true, {"PCS", "條", "条"}, {"Milk chocolate bar", "牛奶巧克力", "牛奶巧克力"},
     {0.99, 30, 6}, 150, 1},
    {"SN003", 1, 'P', false, {"PKT", "包", "包"}, {"Digestive biscuits", "消化餅乾", "消化饼干"}, {1.49, 45, 9.9},
     80, 1},
    {"SN004", 1, 'P', false, {"PKT", "包", "包"}, {"Mixed nuts 200 g", "綜合堅果 200克", "混合坚果 200克"},
     {3.49, 150, 29.9}, 60, 1},
    {"SN005", 1, 'P', true, {"PKT", "包", "包"}, {"Gummy bears", "小熊軟糖", "小熊软糖"}, {1.10, 35, 8.5}, 100, 1},
    {"SN006", 1, 'P', false, {"PKT", "包", "包"}, {"Rice crackers", "米果", "米饼"}, {1.39, 30, 6.5}, 90, 1},
    {"SN007", 1, 'P', true, {"PKT", "條", "条"}, {"Chewing gum", "口香糖", "口香糖"}, {0.79, 25, 5}, 150, 1},
    {"SN008", 1, 'P', false, {"PKT", "包", "包"}, {"Dried mango", "芒果乾", "芒果干"}, {2.29, 99, 15.9}, 60, 1},
    {"DR001", 2, 'P', true, {"BTL", "瓶", "瓶"}, {"Mineral water 500 ml", "礦泉水 500毫升", "矿泉水 500毫升"},
     {0.75, 20, 2}, 240, 2},
    {"DR002", 2, 'P', true, {"CAN", "罐", "罐"}, {"Cola 330 ml", "可樂 330毫升", "可乐 330毫升"}, {0.89, 25, 3},
     240, 2},
    {"DR003", 2, 'P', false, {"BTL", "瓶", "瓶"}, {"Orange juice 1 l", "柳橙汁 1公升", "橙汁 1升"},
     {1.99, 65, 12.9}, 60, 2},
    {"DR004", 2, 'P', true, {"BTL", "瓶", "瓶"}, {"Green tea 500 ml", "綠茶 500毫升", "绿茶 500毫升"},
     {1.20, 25, 3.5}, 180, 2},
    {"DR005", 2, 'P', true, {"JAR", "罐", "罐"}, {"Instant coffee 100 g", "即溶咖啡 100克", "速溶咖啡 100克"},
     {3.99, 159, 35}, 40, 2},
    {"DR006", 2, 'P', true, {"BTL", "瓶", "瓶"}, {"Milk tea 500 ml", "奶茶 500毫升", "奶茶 500毫升"},
     {1.49, 30, 5}, 150, 2},
    {"DR007", 2, 'P', true, {"BTL", "瓶", "瓶"}, {"Sparkling water 500 ml", "氣泡水 500毫升", "苏打水 500毫升"},
     {0.99, 35, 4.5}, 120, 2},
    {"DR008", 2, 'P', true, {"CAN", "罐", "罐"}, {"Energy drink 250 ml", "能量飲料 250毫升", "能量饮料 250毫升"},
     {1.59, 45, 6.5}, 120, 2},
    {"HH001", 3, 'P', true, {"PACK", "組", "组"}, {"AA batteries, pack of 4", "3號電池 4入", "5号电池 4节装"},
     {3.99, 99, 19.9}, 60, 3},
    {"HH002", 3, 'P', true, {"BOX", "盒", "盒"}, {"Facial tissues", "盒裝面紙", "盒装面巾纸"}, {1.49, 39, 8.9},
     100, 3},
    {"HH003", 3, 'P', true, {"PCS", "個", "个"}, {"LED light bulb", "LED燈泡", "LED灯泡"}, {3.49, 120, 15.9}, 40,
     3},
    {"HH004", 3, 'P', true, {"PCS", "把", "把"}, {"Folding umbrella", "折疊傘", "折叠伞"}, {7.99, 299, 39}, 30, 3},
    {"HH005", 3, 'P', true, {"BTL", "瓶", "瓶"}, {"Hand soap 250 ml", "洗手乳 250毫升", "洗手液 250毫升"},
     {1.79, 69, 12.9}, 60, 3},
    {"HH006", 3, 'P', true, {"PACK", "組", "组"}, {"Kitchen towels, 2 rolls", "廚房紙巾 2捲", "厨房纸巾 2卷"},
     {2.29, 59, 10.9}, 60, 3},
    {"HH007", 3, 'P', true, {"PCS", "條", "条"}, {"USB charging cable", "USB充電線", "USB充电线"}, {4.99, 199, 25},
     40, 3},
    {"GF001", 4, 'P', true, {"PCS", "張", "张"}, {"Greeting card", "賀卡", "贺卡"}, {2.50, 50, 8}, 100, 4},
    {"GF002", 4, 'P', true, {"PCS", "個", "个"}, {"Gift bag, medium", "禮品袋 中型", "礼品袋 中号"}, {1.50, 30, 5},
     100, 4},
    {"GF003", 4, 'P', true, {"PCS", "個", "个"}, {"Photo frame 4 x 6", "4x6相框", "4x6相框"}, {6.99, 250, 29.9},
     30, 4},
    {"GF004", 4, 'P', true, {"PCS", "個", "个"}, {"Scented candle", "香氛蠟燭", "香薰蜡烛"}, {8.99, 350, 45}, 24, 4},
    {"GF005", 4, 'P', true, {"PCS", "個", "个"}, {"Ceramic mug", "陶瓷馬克杯", "陶瓷马克杯"}, {5.99, 220, 25}, 36,
     4},
    {"SV001", 5, 'S', true, {"PAGE", "張", "张"}, {"Photocopy A4, per page", "A4影印 每張", "A4复印 每张"},
     {0.10, 2, 0.5}, 0, -1},
    {"SV002", 5, 'S', true, {"JOB", "次", "次"}, {"Gift wrapping", "禮品包裝", "礼品包装"}, {1.50, 50, 5}, 0, -1},
};
// clang-format on

// The first digits of each shop's bar codes: a national prefix and a
// company number.
const char* const kBarCodePrefix[3] = {"501234", "471234", "690123"};

// Appends the EAN-13 check digit. Digits are weighted 1, 3, 1, 3 from the left, and the check
// digit lifts the sum to a multiple of ten. 501234000002 sums to 33, so 7 is added. The outer % 10
// is for sums that are already a multiple: 501234000001 sums to 30, and without it the digit would
// be 10. The input must hold at least twelve characters, all of them digits.
QString Ean13(const QString& TwelveDigits) {
  int Sum = 0;
  for (int I = 0; I < 12; ++I) Sum += (TwelveDigits[I].unicode() - u'0') * (I % 2 == 0 ? 1 : 3);
  return TwelveDigits + QChar(u'0' + (10 - Sum % 10) % 10);
}

// What the shop pays its suppliers: a little over half the shelf price,
// in the currency's usual steps.
double CostOf(double Price, int Language) {
  // The A4 paper shows the three steps: 4.99 gives 2.7445 and is kept as 2.74, 139 gives 76.45 and
  // is kept as 76, and 25.9 gives 14.245 and is kept as 14.2.
  const double Cost = Price * 0.55;
  if (Language == 2) return std::round(Cost);
  if (Language == 3) return std::round(Cost * 10) / 10;
  return RoundMoney(Cost);
}

// One vendor with its texts for all three shops. Foreign decides the currency of its prices, bills
// and payments: the shop's ForeignCode when true, its own CurCode otherwise.
struct TVendorRow {
  const char* Code;
  T3 Name, Address, City, State, Country, PostCode, Tel, Contact, ContactTel, Email;
  bool Foreign;
  int Terms;
};

// The order is part of the data: kItems, kOpenings and the calls in MakeHistory name a vendor by
// its position here, counted from 0. Adding a row means adding an entry to kOpenings as well.
const TVendorRow kVendors[] = {
    {"V001",
     {"Northgate Office Supplies Ltd", "大發文具批發有限公司", "晨星文具批发有限公司"},
     {"Unit 4, Northgate Trading Estate", "重新路五段609巷12號", "真北路2500号8号楼"},
     {"Leeds", "新北市三重區", "上海市普陀区"},
     {"West Yorkshire", "新北市", "上海市"},
     {"United Kingdom", "台灣", "中国"},
     {"LS10 1AB", "241", "200333"},
     {"0113 496 0123", "02-2999-0101", "021-5266-0101"},
     {"Sarah Collins", "陳志明", "陈志明"},
     {"07700 900123", "0912-345-101", "138-0013-0101"},
     {"orders@northgate.example", "order@dafa.example", "order@chenxing.example"},
     false,
     30},
    {"V002",
     {"Brightside Snacks Ltd", "好味食品股份有限公司", "好味食品贸易有限公司"},
     {"22 Mill Lane", "中正路1200號", "工业园区星湖街88号"},
     {"Sheffield", "桃園市桃園區", "苏州市"},
     {"South Yorkshire", "桃園市", "江苏省"},
     {"United Kingdom", "台灣", "中国"},
     {"S1 2HE", "330", "215000"},
     {"0114 496 0456", "03-355-0202", "0512-6288-0202"},
     {"Tom Baker", "林淑芬", "林淑芬"},
     {"07700 900456", "0922-345-202", "139-0014-0202"},
     {"sales@brightside.example", "sales@haowei.example", "sales@haowei.example"},
     false,
     30},
    {"V003",
     {"Dales Drinks Wholesale", "清泉飲料經銷商行", "清泉饮料经销有限公司"},
     {"Station Road", "內湖路一段300號", "虹梅南路1888号"},
     {"Harrogate", "台北市內湖區", "上海市闵行区"},
     {"North Yorkshire", "台北市", "上海市"},
     {"United Kingdom", "台灣", "中国"},
     {"HG1 1SX", "114", "201100"},
     {"01423 496 789", "02-2799-0303", "021-6488-0303"},
     {"Priya Shah", "王建國", "王建国"},
     {"07700 900789", "0933-345-303", "137-0015-0303"},
     {"trade@dalesdrinks.example", "service@qingquan.example", "service@qingquan.example"},
     false,
     14},
    {"V004",
     {"Homewise Distribution Ltd", "家家日用品有限公司", "家家日用品有限公司"},
     {"8 Canal Wharf", "文心路二段88號", "莫干山路1号"},
     {"Manchester", "台中市南屯區", "杭州市拱墅区"},
     {"Greater Manchester", "台中市", "浙江省"},
     {"United Kingdom", "台灣", "中国"},
     {"M4 6BF", "408", "310005"},
     {"0161 496 0321", "04-2255-0404", "0571-8899-0404"},
     {"Gareth Evans", "黃美惠", "黄美惠"},
     {"07700 900321", "0955-345-404", "136-0016-0404"},
     {"accounts@homewise.example", "account@jiajia.example", "account@jiajia.example"},
     false,
     30},
    {"V005",
     {"Papeterie du Lac SARL", "Pacific Gift Trading Inc.", "香港嘉禾礼品贸易有限公司"},
     {"12 Rue des Artisans", "1200 Harbor Boulevard", "观塘道388号创纪之城1期12楼"},
     {"Lyon", "Los Angeles", "香港九龙"},
     {"Rhône", "CA", "香港"},
     {"France", "United States", "中国香港"},
     {"69002", "90012", ""},
     {"+33 4 72 00 12 34", "+1 213 555 0147", "+852 2345 0505"},
     {"Claire Martin", "Kevin Lee", "何嘉欣"},
     {"+33 6 00 00 12 34", "+1 213 555 0148", "+852 9123 0505"},
     {"export@papeterie-du-lac.example", "sales@pacificgift.example", "sales@kawo-gift.example"},
     true,
     30},
};

// Each vendor's bills still open when the books begin, in its own
// currency, per shop.
struct TOpeningRow {
  // Indexed by shop, like Amount below: 0 for language 1, 1 for language 2, 2 for language 3.
  const char* BillNo[3];
  int DaysBefore;
  double Amount[3];
};
// Entry N belongs to row N of kVendors. The inner list allows several bills for one vendor, as the
// third has. The last row is in foreign money, so its 450.00 is euros in the first shop and its
// 380.00 US dollars in the second.
const std::vector<TOpeningRow> kOpenings[5] = {
    {{{"NOS-4471", "DF-11230", "CX-2024-881"}, 18, {320.00, 12400, 2380.00}}},
    {{{"BS-20931", "HW-0931", "HW-20931"}, 25, {185.40, 5820, 1365.50}}},
    {{{"DD-7710", "QQ-7710", "QQ-7710"}, 40, {96.00, 3600, 720.00}},
     {{"DD-7745", "QQ-7745", "QQ-7745"}, 12, {142.50, 4950, 1080.00}}},
    {{{"HW-55012", "JJ-55012", "JJ-55012"}, 20, {210.00, 7800, 1560.00}}},
    {{{"PDL-2291", "PG-2291", "KW-2291"}, 30, {450.00, 380.00, 2600.00}}},
};

// DiscRate is a percentage: 5 takes 5 per cent off the member's memo lines in MemoLineAmount.
struct TMemberRow {
  const char* Code;
  T3 Name;
  char Sex;
  double DiscRate;
  int Year, Month, Day;
  T3 Occupation;
};

// The first memo of each day goes to a member, taken in this order and starting again after the
// last, so adding or moving a row changes amounts all through the history.
const TMemberRow kMembers[] = {
    {"M0001", {"Alice Thompson", "王小玲", "王小玲"}, 'F', 5, 1984, 3, 12, {"Teacher", "教師", "教师"}},
    {"M0002", {"Daniel Hughes", "李志偉", "李志伟"}, 'M', 5, 1979, 7, 2, {"Engineer", "工程師", "工程师"}},
    {"M0003", {"Fatima Khan", "陳雅婷", "陈雅婷"}, 'F', 10, 1991, 11, 23, {"Nurse", "護理師", "护士"}},
    {"M0004", {"George Wright", "張建華", "张建华"}, 'M', 5, 1968, 1, 30, {"Retired", "退休", "退休"}},
    {"M0005", {"Hannah Lee", "劉欣怡", "刘欣怡"}, 'F', 5, 1995, 5, 8, {"Student", "學生", "学生"}},
    {"M0006", {"Ian Murphy", "楊宗翰", "杨宗翰"}, 'M', 5, 1988, 9, 17, {"Designer", "設計師", "设计师"}},
    {"M0007", {"Julia Novak", "黃詩涵", "黄诗涵"}, 'F', 10, 1976, 4, 4, {"Accountant", "會計師", "会计师"}},
    {"M0008", {"Kwame Mensah", "吳承恩", "吴承恩"}, 'M', 5, 1982, 12, 19, {"Driver", "司機", "司机"}},
    {"M0009", {"Laura Evans", "蔡佳蓉", "蔡佳蓉"}, 'F', 5, 1999, 2, 27, {"Student", "學生", "学生"}},
    {"M0010", {"Mohammed Ali", "鄭凱文", "郑凯文"}, 'M', 5, 1973, 6, 11, {"Shop owner", "商店老闆", "店主"}},
};

struct TStaffRow {
  const char* Code;
  T3 Name, ShortName;
  char Sex;
  double ComRate;
};

// The codes are repeated in the Jobs lists of MakeShop, and the tills pick a salesman by position
// here.
const TStaffRow kStaff[] = {
    {"S01", {"Emma Wilson", "林怡君", "李娜"}, {"Emma", "怡君", "李娜"}, 'F', 2},
    {"S02", {"James Patel", "張家豪", "王磊"}, {"James", "家豪", "王磊"}, 'M', 1.5},
    {"S03", {"Olivia Brown", "黃美玲", "张敏"}, {"Olivia", "美玲", "张敏"}, 'F', 1.5},
};

// ---- The history's randomness: fixed by the shop, not by the day.

class TDice {
 public:
  // The same seed gives the same sequence in every run. Since each draw moves the state on,
  // adding, removing or reordering draws in MakeHistory changes everything drawn after that point.
  explicit TDice(uint64_t Seed) : FState(Seed) {}
  // This is the SplitMix64 generator: the state steps by a fixed odd constant and the shifts and
  // multiplications mix its bits. Unsigned overflow wraps by the rules of the language, so the
  // results are the same on each platform.
  uint64_t Next() {
    uint64_t Z = (FState += 0x9e3779b97f4a7c15ULL);
    Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebULL;
    return Z ^ (Z >> 31);
  }
  // Gives 0 to Bound - 1. Bound must be above zero, since a zero would divide by zero, which is
  // why the lists drawn from must not be empty.
  int Below(int Bound) { return static_cast<int>(Next() % static_cast<uint64_t>(Bound)); }

 private:
  uint64_t FState;
};

// Drops any time of day before counting, so that two dates made here compare equal when they fall
// on the same day.
TDateTime Day(TDateTime Base, int Days) { return TDateTime(std::floor(Base.Value) + Days); }
// A time of day alone, without a date. Memos and receipts hold their day and their time in
// separate fields.
TDateTime At(int Hour, int Minute) { return EncodeTime(Hour, Minute, 0, 0); }
TDateTime FirstOfMonth(TDateTime D) {
  const DateParts P = DecodeDate(D);
  return EncodeDate(P.Year, P.Month, 1);
}
TDateTime LastOfMonth(TDateTime D) {
  const DateParts P = DecodeDate(D);
  return EncodeDate(P.Year, P.Month, DaysInMonth(P.Year, P.Month));
}

// Own currency for one unit of the vendor's currency. Multiplying by it converts a vendor's amount
// into the shop's money; PurchasePrice divides by it to go the other way.
double Rate(const TShop& Shop, const TShopVendor& Vendor) { return Vendor.Foreign ? Shop.ForeignRate : 1.0; }

// The price a vendor charges for an item, in the vendor's currency.
double PurchasePrice(const TShop& Shop, int Item, const TShopVendor& Vendor) {
  // In the second shop the ceramic mug costs 121, and at a rate of 31.5 the foreign vendor charges
  // 3.84. The rounding is done once on the unit price, so line totals build on the rounded figure.
  const double Cost = Shop.Items[Item].Cost;
  return Vendor.Foreign ? RoundMoney(Cost / Shop.ForeignRate) : Cost;
}

}  // namespace

QString SampleFolderName(int Language) { return QStringLiteral("Sample%1").arg(Language); }

// Collects the distinct units in the order the items first use them. The search through Out is
// linear, which is enough for a handful of units.
std::vector<QString> TShop::Units() const {
  std::vector<QString> Out;
  for (const TShopItem& I : Items)
    if (std::find(Out.begin(), Out.end(), I.Unit) == Out.end()) Out.push_back(I.Unit);
  return Out;
}

// Exact match on the code, -1 when there is none. The callers in this file use the result as an
// index without testing it, so any code written into the history must exist in kItems.
int TShop::ItemIndex(const QString& Code) const {
  for (size_t I = 0; I < Items.size(); ++I)
    if (Items[I].Code == Code) return static_cast<int>(I);
  return -1;
}

namespace {

// Builds one shop in three stages: the texts and settings that differ as a whole by country, the
// table rows cut down to one language, and the customers and jobs. The rows come after the first
// switch because the vendors and members take their district, credit status, shipping and payment
// method from lists filled there.
TShop MakeShop(int L) {
  TShop S;
  S.Language = L;
  // L must be 1, 2 or 3. The default branches below would accept another number, but X would then
  // read outside the three-column arrays. ShopOf passes just these three.
  const int X = L - 1;
  switch (L) {
    case 1:
      S.CompanyName = U("Riverside Corner Shop Ltd");
      S.Address = U("14 Bridge Street\nYork");
      S.State = U("North Yorkshire");
      S.Country = U("United Kingdom");
      S.PostCode = U("YO1 6DW");
      S.Tel = U("01904 496 012");
      S.Fax = U("01904 496 013");
      S.Email = U("hello@riverside-corner.example");
      S.Url = U("www.riverside-corner.example");
      S.RegCode = U("GB 123 4567 89");
      S.Remark = U("Sample company: a copy for exploring the program. Changes stay in your copy.");
      S.StoreCode = U("YORK01");
      S.Welcome1 = U("Welcome to Riverside");
      S.Welcome2 = U("Thank you, see you soon!");
      S.CurCode = U("GBP");
      S.CurName = U("Pound Sterling");
      S.ForeignCode = U("EUR");
      S.ForeignName = U("Euro");
      S.ForeignRate = 0.86;
      S.TaxCode = U("VAT");
      S.TaxName = U("Value Added Tax");
      S.TaxRate = 20;
      S.ZeroTaxCode = U("ZERO");
      S.ZeroTaxName = U("Zero rated");
      // Number of decimals a memo's total is rounded to, kept as text. MemoNetAmount reads it: "2"
      // leaves pence alone, "1" rounds to tenths as in the third shop, "0" to whole units as in
      // the second.
      S.RoundUp = U("2");
      S.CreditStatuses = {U("GOOD"), U("WATCH"), U("STOP")};
      S.ShipVias = {U("OWN VAN"), U("COURIER"), U("COLLECT")};
      S.Districts = {U("CITY CENTRE"), U("NORTH"), U("SOUTH")};
      S.Remarks = {{U("DELIVERY"), U("Deliver to the back door on Bridge Lane"),
                    U("Deliver to the back door on Bridge Lane, before 10 am please.")},
                   {U("THANKS"), U("Thank you for your business"), U("Thank you for your business.")}};
      // Pairs of a payment method and an account code. Cheque and bank transfer share 1020-10, so
      // both move the same bank account. CashMethod, ChequeMethod and BankMethod below repeat
      // three of these names and must stay spelled alike.
      S.Methods = {{U("CASH"), U("1060")},
                   {U("CHEQUE"), U("1020-10")},
                   {U("BANK TRANSFER"), U("1020-10")},
                   {U("CARD"), U("1070")}};
      S.CashMethod = U("CASH");
      S.ChequeMethod = U("CHEQUE");
      S.BankMethod = U("BANK TRANSFER");
      S.Cards = {U("VISA"), U("MASTER"), U("AE")};
      // Runs parallel to Cards: number N is a card of kind N. A memo stores the one index, so the
      // two lists must keep the same order and length.
      S.CardNumbers = {U("4111111111111111"), U("5555555555554444"), U("378282246310005")};
      // Accounts for the capital and the running costs. The codes 9200, 9300 and 9400 must be
      // present for every shop, since RentAccount, WagesAccount and UtilitiesAccount are set to
      // them after the switch.
      S.Accounts = {{U("3000"), U("Share Capital"), U("3"), U("40")},
                    {U("9200"), U("Rent"), U("9"), U("90")},
                    {U("9300"), U("Wages and Salaries"), U("9"), U("90")},
                    {U("9400"), U("Electricity and Water"), U("9"), U("90")}};
      S.Rent = 1250;
      S.Wages = 3400;
      S.Utilities = 186.40;
      S.BankOpening = 12000;
      S.CashFloat = 300;
      S.RentText = U("Shop rent");
      S.WagesText = U("Wages");
      S.UtilitiesText = U("Electricity and water");
      S.BankingText = U("Takings banked");
      break;
    case 2:
      S.CompanyName = U("晴光文具禮品店");
      S.Address = U("台北市中山區雙城街18號");
      S.State = U("台北市");
      S.Country = U("台灣");
      S.PostCode = U("104");
      S.Tel = U("02-2591-0188");
      S.Fax = U("02-2591-0189");
      S.Email = U("service@qingguang.example");
      S.Url = U("www.qingguang.example");
      S.RegCode = U("12345675");
      S.Remark = U("範例公司：供試用本程式的副本，所作修改只留在您的副本中。");
      S.StoreCode = U("TPE01");
      S.Welcome1 = U("歡迎光臨晴光");
      S.Welcome2 = U("謝謝惠顧");
      S.CurCode = U("TWD");
      S.CurName = U("新台幣");
      S.ForeignCode = U("USD");
      S.ForeignName = U("美元");
      S.ForeignRate = 31.5;
      S.TaxCode = U("TAX5");
      S.TaxName = U("營業稅");
      S.TaxRate = 5;
      S.ZeroTaxCode = U("TAX0");
      S.ZeroTaxName = U("免稅");
      S.RoundUp = U("0");
      S.CreditStatuses = {U("良好"), U("觀察"), U("停止交易")};
      S.ShipVias = {U("自行送貨"), U("宅配"), U("自取")};
      S.Districts = {U("中山區"), U("大安區"), U("信義區")};
      S.Remarks = {{U("DELIVERY"), U("請送至後門"), U("請於上午十點前送至雙城街後門。")},
                   {U("THANKS"), U("謝謝惠顧"), U("謝謝惠顧，歡迎再次光臨。")}};
      S.Methods = {
          {U("現金"), U("1060")}, {U("支票"), U("1020-10")}, {U("銀行轉帳"), U("1020-10")}, {U("信用卡"), U("1070")}};
      S.CashMethod = U("現金");
      S.ChequeMethod = U("支票");
      S.BankMethod = U("銀行轉帳");
      S.Cards = {U("VISA"), U("MASTER"), U("JCB")};
      S.CardNumbers = {U("4111111111111111"), U("5555555555554444"), U("3530111333300000")};
      S.Accounts = {{U("3000"), U("資本"), U("3"), U("40")},
                    {U("9200"), U("租金支出"), U("9"), U("90")},
                    {U("9300"), U("薪資支出"), U("9"), U("90")},
                    {U("9400"), U("水電費"), U("9"), U("90")}};
      S.Rent = 45000;
      S.Wages = 120000;
      S.Utilities = 4860;
      S.BankOpening = 480000;
      S.CashFloat = 10000;
      S.RentText = U("店面租金");
      S.WagesText = U("員工薪資");
      S.UtilitiesText = U("水電費");
      S.BankingText = U("營業收入存入銀行");
      break;
    default:
      S.CompanyName = U("福满便利文具店");
      S.Address = U("上海市静安区南京西路1688号");
      S.State = U("上海市");
      S.Country = U("中国");
      S.PostCode = U("200040");
      S.Tel = U("021-6288-0168");
      S.Fax = U("021-6288-0169");
      S.Email = U("service@fuman.example");
      S.Url = U("www.fuman.example");
      S.RegCode = U("91310106MA1G123456");
      S.Remark = U("示例公司：供试用本程序的副本，所作修改只保留在您的副本中。");
      S.StoreCode = U("SHA01");
      S.Welcome1 = U("欢迎光临福满");
      S.Welcome2 = U("谢谢惠顾");
      S.CurCode = U("CNY");
      S.CurName = U("人民币");
      S.ForeignCode = U("HKD");
      S.ForeignName = U("港币");
      S.ForeignRate = 0.92;
      S.TaxCode = U("VAT13");
      S.TaxName = U("增值税");
      S.TaxRate = 13;
      S.ZeroTaxCode = U("VAT0");
      S.ZeroTaxName = U("免税");
      S.RoundUp = U("1");
      S.CreditStatuses = {U("良好"), U("观察"), U("停止交易")};
      S.ShipVias = {U("自送"), U("快递"), U("自提")};
      S.Districts = {U("静安区"), U("黄浦区"), U("徐汇区")};
      S.Remarks = {{U("DELIVERY"), U("请送至后门"), U("请于上午十点前送至南京西路后门。")},
                   {U("THANKS"), U("谢谢惠顾"), U("谢谢惠顾，欢迎再次光临。")}};
      S.Methods = {
          {U("现金"), U("1060")}, {U("支票"), U("1020-10")}, {U("银行转账"), U("1020-10")}, {U("银行卡"), U("1070")}};
      S.CashMethod = U("现金");
      S.ChequeMethod = U("支票");
      S.BankMethod = U("银行转账");
      S.Cards = {U("UNIONPAY"), U("VISA"), U("MASTER")};
      S.CardNumbers = {U("6212345678901232"), U("4111111111111111"), U("5555555555554444")};
      S.Accounts = {{U("3000"), U("实收资本"), U("3"), U("40")},
                    {U("9200"), U("租金"), U("9"), U("90")},
                    {U("9300"), U("工资"), U("9"), U("90")},
                    {U("9400"), U("水电费"), U("9"), U("90")}};
      S.Rent = 9800;
      S.Wages = 24000;
      S.Utilities = 1236.50;
      S.BankOpening = 100000;
      S.CashFloat = 2000;
      S.RentText = U("店铺租金");
      S.WagesText = U("员工工资");
      S.UtilitiesText = U("水电费");
      S.BankingText = U("营业款存入银行");
      break;
  }
  // Set once here because the three shops use the same account codes; only the account names
  // differ by language.
  S.RentAccount = U("9200");
  S.WagesAccount = U("9300");
  S.UtilitiesAccount = U("9400");
  for (const T3& C : kClasses) S.Classes.push_back(C.In(L));

  // Counts every row, services included, so an item's bar code number is its position in kItems
  // counted from 1. Inserting a row in the middle changes the bar codes of all later goods.
  int N = 0;
  for (const TItemRow& R : kItems) {
    TShopItem I;
    I.Code = U(R.Code);
    I.Name = R.Name.In(L);
    I.Class = kClasses[R.Class].In(L);
    I.Unit = R.Unit.In(L);
    I.Type = R.Type;
    I.Taxable = R.Taxable;
    I.Price = R.Price[X];
    // A service is not bought in, so its cost is 0 whatever its price.
    I.Cost = R.Type == 'S' ? 0 : CostOf(R.Price[X], L);
    I.Opening = R.Opening;
    I.Vendor = R.Vendor;
    ++N;
    // Six digits of prefix and six of running number make the twelve that Ean13 expects. The first
    // item of the first shop becomes 501234000001 before its check digit.
    if (R.Type != 'S') I.BarCode = Ean13(U(kBarCodePrefix[X]) + QStringLiteral("%1").arg(N, 6, 10, QLatin1Char('0')));
    S.Items.push_back(I);
  }

  int V = 0;
  for (const TVendorRow& R : kVendors) {
    TShopVendor Vd;
    Vd.Code = U(R.Code);
    Vd.Name = R.Name.In(L);
    Vd.Address = R.Address.In(L);
    Vd.City = R.City.In(L);
    Vd.State = R.State.In(L);
    Vd.Country = R.Country.In(L);
    Vd.PostCode = R.PostCode.In(L);
    Vd.Tel = R.Tel.In(L);
    Vd.Contact = R.Contact.In(L);
    Vd.ContactTel = R.ContactTel.In(L);
    Vd.Email = R.Email.In(L);
    Vd.Foreign = R.Foreign;
    Vd.Terms = R.Terms;
    // The districts are parts of the shop's own city, so a foreign vendor gets an empty one. The
    // others take the three districts in turn, and the fourth vendor starts again at the first.
    Vd.District = R.Foreign ? QString() : S.Districts[V % S.Districts.size()];
    Vd.CreditStatus = S.CreditStatuses[0];
    Vd.ShipVia = S.ShipVias[V % 2 == 0 ? 0 : 1];
    // The third vendor is the one paid by cheque; MakeHistory marks its payments as cheques to
    // agree with this.
    Vd.Method = V == 2 ? S.ChequeMethod : S.BankMethod;
    // The bill's amount stays in the vendor's own currency here; VendorOwing converts it later.
    for (const TOpeningRow& O : kOpenings[V]) Vd.Openings.push_back({U(O.BillNo[X]), O.DaysBefore, O.Amount[X]});
    S.Vendors.push_back(Vd);
    ++V;
  }

  const char* const Phone[3] = {"07700 9001%1", "0910-000-1%1", "139-1000-01%1"};
  const char* const Street[3] = {"%1 Park Grove, York", "台北市中山區民生東路一段%1號", "上海市静安区延安中路%1号"};
  const char* const Mail[3] = {"member%1@mail.example", "member%1@mail.example", "member%1@mail.example"};
  int M = 0;
  for (const TMemberRow& R : kMembers) {
    TShopMember Mb;
    Mb.Code = U(R.Code);
    Mb.Name = R.Name.In(L);
    Mb.Sex = R.Sex;
    Mb.DiscRate = R.DiscRate;
    Mb.BirthYear = R.Year;
    Mb.BirthMonth = R.Month;
    Mb.BirthDay = R.Day;
    Mb.Occupation = R.Occupation.In(L);
    // Members take the endings 10 to 19 and the staff further down 50 to 52, so no two people
    // share a number. The width of 2 with a zero fill keeps the length right.
    Mb.Mobile = U(Phone[X]).arg(M + 10, 2, 10, QLatin1Char('0'));
    Mb.Address = U(Street[X]).arg(10 + 7 * M);
    Mb.District = S.Districts[M % S.Districts.size()];
    Mb.Email = U(Mail[X]).arg(M + 1);
    S.Members.push_back(Mb);
    ++M;
  }

  int P = 0;
  for (const TStaffRow& R : kStaff) {
    TShopStaff St;
    St.Code = U(R.Code);
    St.Name = R.Name.In(L);
    St.ShortName = R.ShortName.In(L);
    St.Sex = R.Sex;
    St.ComRate = R.ComRate;
    St.Mobile = U(Phone[X]).arg(P + 50, 2, 10, QLatin1Char('0'));
    S.Staff.push_back(St);
    ++P;
  }

  // Two customers on account: the school whose stationery packs are one
  // of the jobs, and an office nearby.
  switch (L) {
    case 1:
      // The order counts in all three shops: MakeHistory sells to customer 0 as the school and to
      // customer 1 as the office.
      S.Customers = {{U("C001"), U("St Mary's Primary School"), U("Church Lane, York"), U("Mrs Davies"),
                      U("01904 496 555"), 10, 30, 1},
                     {U("C002"), U("Ouse Valley Lettings Ltd"), U("3 Rougier Street, York"), U("Tom Harris"),
                      U("01904 496 300"), 5, 14, 0}};
      break;
    case 2:
      S.Customers = {{U("C001"), U("中山國小"), U("台北市中山區中山國小"), U("李老師"), U("02-2591-5555"), 10, 30, 1},
                     {U("C002"), U("雙城不動產有限公司"), U("台北市中山區南京東路二段8號"), U("陳先生"),
                      U("02-2591-3000"), 5, 14, 0}};
      break;
    default:
      S.Customers = {{U("C001"), U("静安小学"), U("上海市静安区静安小学"), U("赵老师"), U("021-6288-5555"), 10, 30, 1},
                     {U("C002"), U("静安置业有限公司"), U("上海市静安区南京西路1266号"), U("王先生"),
                      U("021-6288-3000"), 5, 14, 0}};
      break;
  }

  switch (L) {
    case 1:
      // The codes S01 to S03 are those of kStaff and have to exist there.
      S.Jobs = {{U("J001"), U("Shop front refit"), U("SHOP"), U("14 Bridge Street, York"), U("Emma Wilson"),
                 U("01904 496 012"), U("S01"), U("New shelving and a brighter sign."), 60},
                {U("J002"), U("St Mary's school stationery packs"), U("SCHOOL"), U("St Mary's Primary, York"),
                 U("Mrs Davies"), U("01904 496 555"), U("S02"), U("120 packs for the new term."), 25},
                {U("J003"), U("Christmas window display"), U("DISPLAY"), U("14 Bridge Street, York"), U("Olivia Brown"),
                 U("01904 496 012"), U("S03"), U(""), 0}};
      break;
    case 2:
      S.Jobs = {{U("J001"), U("店面整修"), U("店務"), U("台北市中山區雙城街18號"), U("林怡君"), U("02-2591-0188"),
                 U("S01"), U("更換貨架與招牌。"), 60},
                {U("J002"), U("中山國小文具包"), U("學校"), U("台北市中山區中山國小"), U("李老師"), U("02-2591-5555"),
                 U("S02"), U("新學期文具包120份。"), 25},
                {U("J003"), U("春節櫥窗佈置"), U("展示"), U("台北市中山區雙城街18號"), U("黃美玲"), U("02-2591-0188"),
                 U("S03"), U(""), 0}};
      break;
    default:
      S.Jobs = {{U("J001"), U("店面翻新"), U("店务"), U("上海市静安区南京西路1688号"), U("李娜"), U("021-6288-0168"),
                 U("S01"), U("更换货架和招牌。"), 60},
                {U("J002"), U("静安小学文具包"), U("学校"), U("上海市静安区静安小学"), U("赵老师"), U("021-6288-5555"),
                 U("S02"), U("新学期文具包120份。"), 25},
                {U("J003"), U("春节橱窗布置"), U("展示"), U("上海市静安区南京西路1688号"), U("张敏"),
                 U("021-6288-0168"), U("S03"), U(""), 0}};
      break;
  }
  return S;
}

}  // namespace

const TShop& ShopOf(int Language) {
  // Built together on the first call and kept until the program ends, so a returned reference
  // stays valid and later calls cost nothing. Initialising a local static is guarded by the
  // language when threads meet here.
  static const TShop Shops[kSampleCount] = {MakeShop(1), MakeShop(2), MakeShop(3)};
  // A language outside the range gives the nearest shop instead of failing: 0 or a negative number
  // returns the first.
  return Shops[std::clamp(Language, 1, kSampleCount) - 1];
}

// ---- The history

namespace {

// A purchase document's lines: items by code and quantity, at the vendor's
// price.
std::vector<TPlanLine> Lines(const TShop& Shop, int Vendor,
                             std::initializer_list<std::pair<const char*, double>> Items) {
  std::vector<TPlanLine> Out;
  for (const auto& [Code, Qty] : Items) {
    const int Item = Shop.ItemIndex(U(Code));
    // Without a vendor, as for a stock count, the line is valued at the item's cost in the shop's
    // own currency. With one, the price is in the vendor's currency.
    Out.push_back({Item, Qty, Vendor >= 0 ? PurchasePrice(Shop, Item, Shop.Vendors[Vendor]) : Shop.Items[Item].Cost});
  }
  return Out;
}

// What the vendor is owed in its own currency by the documents and
// payments up to Day (the bills open at the start included).
double OwingOn(const TShop& Shop, const THistory& H, int Vendor, TDateTime On) {
  // Sees just what has been added to H so far, so the documents up to On and the earlier payments
  // must be in place before the call. Both ends are inclusive: an invoice or payment dated On
  // counts. Orders leave the debt alone, invoices raise it, returns and payments lower it.
  double Owing = 0;
  for (const TOpeningBill& B : Shop.Vendors[Vendor].Openings) Owing += B.Amount;
  for (const TPlanDocument& D : H.Documents) {
    if (D.Vendor != Vendor || D.Day > On) continue;
    if (D.Kind == TDocKind::Vi) Owing += DocumentTotal(D);
    if (D.Kind == TDocKind::Vr) Owing -= DocumentTotal(D);
  }
  for (const TPlanPayment& P : H.Payments)
    if (P.Vendor == Vendor && P.Day <= On) Owing -= P.Amount;
  return RoundMoney(Owing);
}

double OpeningTotal(const TShopVendor& Vendor) {
  // In the first shop the third vendor has two bills, 96.00 and 142.50, which gives 238.50.
  double Sum = 0;
  for (const TOpeningBill& B : Vendor.Openings) Sum += B.Amount;
  return RoundMoney(Sum);
}

}  // namespace

double DocumentTotal(const TPlanDocument& Document) {
  // Rounds line by line before adding, so the total equals the sum of the line amounts as printed.
  // Rounding only the sum could differ by a penny. Any customer discount is left out.
  double Sum = 0;
  for (const TPlanLine& L : Document.Lines) Sum += RoundMoney(L.Qty * L.Price);
  return RoundMoney(Sum);
}

// For these two kinds the Customer index is set and Vendor is -1; the other kinds planned here
// carry no customer. SaleLineAmount and SaleTax need a document that passes this test.
bool IsSale(const TPlanDocument& Document) { return Document.Kind == TDocKind::Si || Document.Kind == TDocKind::Sr; }

double SaleLineAmount(const TShop& Shop, const TPlanDocument& Document, const TPlanLine& Line) {
  // Left unrounded for the caller to deal with. At a discount of 10 per cent, 60 pieces at 0.89
  // come to 48.06.
  return Line.Price * Line.Qty * (1 - Shop.Customers[Document.Customer].DiscRate / 100);
}

double SaleTax(const TShop& Shop, const TPlanDocument& Document) {
  // Gathers the taxable lines at full price and takes the customer's discount off their sum, not
  // line by line as the memos do. The two ways can round differently, so the order of steps
  // matters to the last penny.
  double Taxable = 0;
  for (const TPlanLine& L : Document.Lines)
    if (Shop.Items[L.Item].Taxable) Taxable += RoundMoney(L.Qty * L.Price);
  Taxable = RoundMoney(Taxable);
  // Treats a sum that is zero but for floating-point noise as exactly zero, so that no tiny or
  // negative zero tax comes back.
  if (Taxable > -0.0005 && Taxable < 0.0005) return 0;
  const double Base = RoundMoney((1 - Shop.Customers[Document.Customer].DiscRate / 100) * Taxable);
  // The price holds the tax, so the net part is divided out. With 100.00 taxable, a discount of 10
  // per cent and a tax rate of 20, Base is 90.00, the net part is 75.00 and the tax is 15.00.
  return RoundMoney(Base - Base / (1 + Shop.TaxRate / 100));
}

// The steps build on each other: payments read the documents already planned, memos fix the
// receipts that settle them, and the event list at the end stores positions in all the finished
// lists. Apart from the vouchers and the closing dates, which follow the calendar, everything sits
// at a fixed distance from the first day.
THistory MakeHistory(const TShop& Shop, TDateTime LastDay) {
  THistory H;
  H.LastDay = TDateTime(std::floor(LastDay.Value));
  // Ninety days back and both ends counted makes 91 days, numbered 0 to 90 below. With 15 June as
  // the last day, the first is 17 March.
  H.FirstDay = Day(H.LastDay, -90);
  // The books open on the first of the month in which the history starts, so for a start on 17
  // March they open on 1 March.
  H.YearStart = FirstOfMonth(H.FirstDay);
  const TDateTime F = H.FirstDay;
  // A different seed for each language, and no part of the date in it: a shop sells the same goods
  // on day K whichever day the history ends.
  TDice Dice(0x5a3c0de5ULL * static_cast<uint64_t>(Shop.Language));

  // ---- Purchasing: orders, their receipt in whole and in part, direct
  // invoices, a return and a stock count.
  auto Add = [&](TPlanDocument D) {
    // Documents are handed around by their index and not by reference, because the next push_back
    // may move the whole list.
    H.Documents.push_back(std::move(D));
    return static_cast<int>(H.Documents.size()) - 1;
  };
  auto Receive = [&](int Order, int Days, std::initializer_list<std::pair<const char*, double>> Items) {
    // A receipt is an invoice that takes its vendor from the order and keeps the order's index,
    // which ties the two together. Documents made without an order carry -1 there.
    TPlanDocument D{TDocKind::Vi, Day(F, Days), H.Documents[Order].Vendor, Order, {}, {}};
    D.Lines = Lines(Shop, D.Vendor, Items);
    return Add(D);
  };
  auto Document = [&](TDocKind Kind, int Days, int Vendor, std::initializer_list<std::pair<const char*, double>> Items,
                      QString Remark = {}) {
    return Add({Kind, Day(F, Days), Vendor, -1, Lines(Shop, Vendor, Items), std::move(Remark)});
  };
  const int Po1 =
      Document(TDocKind::Po, 1, 0, {{"ST001", 20}, {"ST002", 100}, {"ST003", 100}, {"ST007", 40}, {"ST010", 40}});
  const int Po2 =
      Document(TDocKind::Po, 2, 1, {{"SN001", 48}, {"SN002", 60}, {"SN003", 36}, {"SN005", 48}, {"SN007", 60}});
  const int Po3 =
      Document(TDocKind::Po, 3, 2, {{"DR001", 96}, {"DR002", 96}, {"DR004", 72}, {"DR006", 48}, {"DR008", 48}});
  Receive(Po1, 6, {{"ST001", 20}, {"ST002", 100}, {"ST003", 100}, {"ST007", 40}, {"ST010", 40}});
  // The first of two deliveries on this order. Together with the one on day 19 it adds up to the
  // quantities ordered: 30 and 30 of SN002 make 60. The index is kept because the payment on day
  // 30 settles this invoice by name.
  const int Vi2 = Receive(Po2, 8, {{"SN001", 48}, {"SN002", 30}, {"SN003", 36}, {"SN007", 30}});
  const T3 Damaged{"Damaged in transit", "運送途中損壞", "运输途中损坏"};
  Document(TDocKind::Vr, 10, 1, {{"SN003", 6}}, Damaged.In(Shop.Language));
  // Half of the DR002 ordered arrives, and DR006 and DR008 are not delivered later either, so this
  // order is still partly open when the history ends.
  Receive(Po3, 11, {{"DR001", 96}, {"DR002", 48}, {"DR004", 72}});
  Receive(Po2, 19, {{"SN002", 30}, {"SN005", 48}, {"SN007", 30}});
  Document(TDocKind::Vi, 24, 3, {{"HH001", 24}, {"HH002", 36}, {"HH006", 24}});
  const int Po4 = Document(TDocKind::Po, 33, 4, {{"GF001", 60}, {"GF002", 60}, {"GF003", 12}, {"GF005", 24}});
  Receive(Po4, 40, {{"GF001", 60}, {"GF002", 60}, {"GF003", 12}, {"GF005", 24}});
  const T3 Count{"Stock count", "盤點差異", "盘点差异"};
  // Quantities are signed here: -2 is a loss and 3 a find, and QuantityOnHand adds them as they
  // stand. A vendor return is entered as a positive number and subtracted by its kind.
  Document(TDocKind::Sa, 47, -1, {{"SN004", -2}, {"ST006", 3}, {"DR003", -1}}, Count.In(Shop.Language));
  const int Po5 = Document(TDocKind::Po, 55, 3, {{"HH003", 20}, {"HH004", 12}, {"HH005", 24}, {"HH007", 20}});
  Receive(Po5, 60, {{"HH003", 20}, {"HH004", 12}, {"HH005", 24}, {"HH007", 20}});
  Document(TDocKind::Vi, 68, 0, {{"ST004", 12}, {"ST005", 24}, {"ST008", 10}, {"ST009", 24}});
  Document(TDocKind::Vi, 75, 2, {{"DR003", 24}, {"DR005", 12}, {"DR007", 48}});
  // No receipt follows, so the history ends with an order wholly outstanding.
  Document(TDocKind::Po, 85, 0, {{"ST001", 20}, {"ST002", 100}, {"ST006", 50}});

  // ---- The office's sales on account: the school's stationery at the
  // start of a term and again later, the office's supplies, and drinks it
  // sent back unopened. The items are ones the shop holds well above
  // their reorder levels.
  auto Sale = [&](TDocKind Kind, int Days, int Customer, std::initializer_list<std::pair<const char*, double>> Items,
                  QString Remark = {}) {
    // Vendor and order are -1, which also keeps sales out of the vendor sums. The lines carry the
    // full shelf price; the customer's discount is left to SaleLineAmount and SaleTax.
    TPlanDocument D{Kind, Day(F, Days), -1, -1, {}, std::move(Remark), Customer};
    for (const auto& [Code, Qty] : Items) {
      const int Item = Shop.ItemIndex(U(Code));
      D.Lines.push_back({Item, Qty, Shop.Items[Item].Price});
    }
    return Add(D);
  };
  Sale(TDocKind::Si, 12, 0, {{"ST003", 60}, {"ST007", 30}, {"ST010", 20}});
  Sale(TDocKind::Si, 38, 1, {{"DR001", 48}, {"HH002", 12}, {"SN001", 24}});
  const T3 Unopened{"Returned unopened", "未開封退回", "未开封退回"};
  Sale(TDocKind::Sr, 44, 1, {{"DR001", 6}}, Unopened.In(Shop.Language));
  Sale(TDocKind::Si, 66, 0, {{"ST003", 40}, {"ST009", 10}, {"ST007", 20}});
  Sale(TDocKind::Si, 82, 1, {{"DR002", 24}, {"DR004", 24}});

  // ---- Paying the vendors: in full, the opening bills alone, part of a
  // bill, and in the foreign currency.
  auto Pay = [&](int Days, int Vendor, double Amount, bool Cheque = false) {
    TPlanPayment P{Day(F, Days), Vendor, Amount, Cheque, {}};
    // The number of payments planned so far is added to the base, so cheque numbers rise but have
    // gaps where transfers lie between: the second payment gets 100201 and the sixth 100205.
    if (Cheque) P.ChequeNo = QStringLiteral("%1").arg(100200 + static_cast<int>(H.Payments.size()));
    H.Payments.push_back(P);
  };
  // The amounts are worked out while the list is being filled, so these calls must stay in date
  // order; otherwise an earlier payment would be missed and paid twice. In the first shop this one
  // is 320.00 opening plus the day 6 invoice of 251.20, which is 571.20.
  Pay(9, 0, OwingOn(Shop, H, 0, Day(F, 9)));
  Pay(14, 2, OpeningTotal(Shop.Vendors[2]), true);
  // Settles the opening bill and the first delivery, leaving the return of day 10 and the delivery
  // of day 19 on the account. In the first shop that is 185.40 + 91.74 = 277.14.
  Pay(30, 1, RoundMoney(OpeningTotal(Shop.Vendors[1]) + DocumentTotal(H.Documents[Vi2])));
  Pay(45, 4, OwingOn(Shop, H, 4, Day(F, 45)));
  Pay(50, 3, OwingOn(Shop, H, 3, Day(F, 50)));
  // Part of the drinks invoice, in round figures.
  const double Step = Shop.Language == 1 ? 10 : Shop.Language == 2 ? 1000 : 100;
  // Takes 60 per cent and rounds down to a whole step. The first shop owes 110.40 for the day 11
  // invoice by now: 66.24 is cut to 60.00, and 50.40 stays open. The invoice of day 75 is too late
  // to count.
  Pay(65, 2, std::floor(OwingOn(Shop, H, 2, Day(F, 65)) * 0.6 / Step) * Step, true);
  Pay(80, 0, OwingOn(Shop, H, 0, Day(F, 80)));

  // ---- The tills, every day.
  std::vector<int> Products;
  for (size_t I = 0; I < Shop.Items.size(); ++I)
    if (Shop.Items[I].Type != 'S') Products.push_back(static_cast<int>(I));
  const int Photocopy = Shop.ItemIndex(QStringLiteral("SV001"));
  const int Wrapping = Shop.ItemIndex(QStringLiteral("SV002"));
  // On these days the last memo is left partly unpaid. Day 89 is chosen near enough to the end
  // that its balance is still owing when the history stops.
  const std::set<int> OwingDays = {5, 23, 41, 62, 89};
  for (int K = 0; K <= 90; ++K) {
    const TDateTime D = Day(F, K);
    // Two to four memos a day. There are at least two, so the memo with M equal to 1, which may be
    // voided below, exists on every day.
    const int Count = 2 + Dice.Below(3);
    std::vector<TDateTime> Times;
    // Spreads the memos over the day: three memos start in the hours 9, 12 and 15, four in 9, 11,
    // 13 and 15. The minute runs from 10 to 54, so the latest possible time is 15:54.
    for (int M = 0; M < Count; ++M) Times.push_back(At(9 + M * 9 / Count, 10 + Dice.Below(45)));
    std::sort(Times.begin(), Times.end(), [](TDateTime A, TDateTime B) { return A.Value < B.Value; });
    for (int M = 0; M < Count; ++M) {
      TPlanMemo Memo;
      Memo.Day = D;
      Memo.Time = Times[M];
      Memo.Till = M % 2 == 0 ? QStringLiteral("1") : QStringLiteral("2");
      Memo.Shift = DecodeTime(Memo.Time).Hour < 14 ? 1 : 2;
      Memo.Salesman = Dice.Below(static_cast<int>(Shop.Staff.size()));
      // Day K gives its first memo to member K modulo the number of members, without a draw.
      if (M == 0) Memo.Member = K % static_cast<int>(Shop.Members.size());
      const int LineCount = 1 + Dice.Below(3);
      std::set<int> Taken;
      for (int L = 0; L < LineCount; ++L) {
        // A product is drawn even when a service then replaces it. About one line in twenty
        // becomes 10 to 30 photocopies, and about one in twenty-five of the rest a gift wrapping.
        // The second chance is drawn only when the first fails.
        int Item = Products[Dice.Below(static_cast<int>(Products.size()))];
        double Qty = 1 + Dice.Below(3);
        if (Dice.Below(20) == 0) {
          Item = Photocopy;
          Qty = 10 + Dice.Below(21);
        } else if (Dice.Below(25) == 0) {
          Item = Wrapping;
          Qty = 1;
        }
        // An item already on the memo is skipped, so a memo can have fewer lines than LineCount.
        // It cannot end up empty, as the first line always finds the set empty.
        if (!Taken.insert(Item).second) continue;
        // The price is left at 0 because MemoLineAmount looks it up in the shop.
        Memo.Lines.push_back({Item, Qty, 0});
      }
      const int Roll = Dice.Below(10);
      // Drawn for cash memos too, which keeps the number of draws the same for every way of
      // paying.
      Memo.Card = Dice.Below(static_cast<int>(Shop.Cards.size()));
      Memo.Pay = Roll < 6 ? TMemoPay::Cash : Roll < 9 ? TMemoPay::Card : TMemoPay::Mixed;
      // Needs the lines and the member to be set already, since both decide the net amount. The
      // card part is half, cut to whole units: for 7.48 the card pays 3.00.
      if (Memo.Pay == TMemoPay::Mixed) Memo.CardPart = std::floor(MemoNetAmount(Shop, Memo) / 2);
      // A memo under 2.00 has no whole unit in its half, so it becomes a plain cash memo and no
      // card part of zero is planned.
      if (Memo.Pay == TMemoPay::Mixed && Memo.CardPart <= 0) Memo.Pay = TMemoPay::Cash;
      if (M == Count - 1 && OwingDays.count(K) != 0) {
        Memo.Pay = TMemoPay::Owing;
        Memo.PaidNow = std::floor(MemoNetAmount(Shop, Memo) / 2);
        // The balance is collected three days later if that is still within the history. Day 62 is
        // settled on day 65; day 89 would need day 92 and gets no receipt.
        if (K + 3 <= 90) {
          const int Till = Memo.Till.toInt();
          // Memos.size() is the index this memo is about to get, so the receipt must be recorded
          // before the push_back below. The link runs both ways: the receipt names the memo and
          // the memo names the receipt.
          H.Receipts.push_back({static_cast<int>(H.Memos.size()), Day(F, K + 3), At(10, 30 + Till), Memo.Till, 1,
                                K % 2 == 0 ? -1 : Memo.Card});
          Memo.Receipt = static_cast<int>(H.Receipts.size()) - 1;
        }
      }
      // The second memo of days 4, 13, 22 and so on to 85. None of these is in OwingDays, so a
      // voided memo has no receipt waiting for it.
      Memo.Voided = M == 1 && K % 9 == 4;
      H.Memos.push_back(Memo);
    }
    // A customer brings something back and gets cash.
    if (K % 13 == 7) {
      TPlanMemo Refund;
      // Added after the day's other memos at 17:20, later than any of them can be, so the list
      // stays in time order. The item follows from the day alone: on day 7, 49 modulo the 38
      // products picks position 11, SN002. The quantity of -1 puts the piece back into stock.
      Refund.Day = D;
      Refund.Time = At(17, 20);
      Refund.Till = QStringLiteral("1");
      Refund.Shift = 2;
      Refund.Lines.push_back({Products[(K * 7) % Products.size()], -1, 0});
      H.Memos.push_back(Refund);
    }
  }

  // ---- The office: rent, wages and bills, and the takings banked every
  // Monday.
  for (TDateTime Month = FirstOfMonth(F); Month <= H.LastDay; Month = IncMonth(Month, 1)) {
    const TDateTime Rent = Month, Bills = Day(Month, 14), Wages = LastOfMonth(Month);
    if (Rent >= F) H.Vouchers.push_back({Rent, TVoucherKind::Rent, {}});
    if (Bills >= F && Bills <= H.LastDay) H.Vouchers.push_back({Bills, TVoucherKind::Utilities, {}});
    if (Wages >= F && Wages <= H.LastDay) H.Vouchers.push_back({Wages, TVoucherKind::Wages, {}});
  }
  // Starts at 1, so the first day is passed over even when it is a Monday: there are no earlier
  // takings to bank. DayOfWeek counts from Sunday as 1.
  for (int K = 1; K <= 90; ++K)
    if (DayOfWeek(Day(F, K)) == 2) H.Vouchers.push_back({Day(F, K), TVoucherKind::Banking, {}});
  // The monthly vouchers were added first and the banking after them, so the list has to be put in
  // date order. A stable sort keeps rent, bills and wages ahead of the banking on a shared day. It
  // must come before the events, which store positions in this list.
  std::stable_sort(H.Vouchers.begin(), H.Vouchers.end(),
                   [](const TPlanVoucher& A, const TPlanVoucher& B) { return A.Day.Value < B.Day.Value; });
  // A range of its own, well apart from the 100200 range used for vendor cheques, so the numbers
  // do not meet on the shared bank account.
  int Cheque = 500100;
  for (TPlanVoucher& V : H.Vouchers)
    if (V.Kind == TVoucherKind::Rent) V.ChequeNo = QString::number(Cheque++);

  // The month after the one the history starts in, which is therefore covered from its first day
  // to its last. From 17 March this gives 1 to 30 April, reconciled on 8 May.
  H.ReconcileFrom = IncMonth(FirstOfMonth(F), 1);
  H.ReconcileTo = LastOfMonth(H.ReconcileFrom);
  H.ReconcileDay = Day(H.ReconcileTo, 8);
  // The sixth day of the second month of the books. For books opened on 1 March the event falls on
  // 6 April.
  H.CloseDay = Day(IncMonth(H.YearStart, 1), 5);

  // ---- Everything in the order it happened.
  auto Event = [&](TDateTime D, int Order, TEventKind Kind, int Index) { H.Events.push_back({D, Order, Kind, Index}); };
  for (size_t I = 0; I < H.Documents.size(); ++I)
    Event(H.Documents[I].Day, 0, TEventKind::Document, static_cast<int>(I));
  for (size_t I = 0; I < H.Memos.size(); ++I) Event(H.Memos[I].Day, 1, TEventKind::Memo, static_cast<int>(I));
  for (size_t I = 0; I < H.Receipts.size(); ++I) Event(H.Receipts[I].Day, 2, TEventKind::Receipt, static_cast<int>(I));
  for (size_t I = 0; I < H.Payments.size(); ++I) Event(H.Payments[I].Day, 3, TEventKind::Payment, static_cast<int>(I));
  for (size_t I = 0; I < H.Vouchers.size(); ++I) Event(H.Vouchers[I].Day, 4, TEventKind::Voucher, static_cast<int>(I));
  // There is one reconciliation and one closing, with their dates held in H itself, so the index
  // of 0 points at nothing.
  Event(H.ReconcileDay, 5, TEventKind::BankReconciliation, 0);
  Event(H.CloseDay, 6, TEventKind::ClosePeriod, 0);
  // By day, then by rank and not by the clock: a receipt taken at 10:31 comes after all memos of
  // its day. Being stable, the sort leaves events of the same day and kind in the order they were
  // planned.
  std::stable_sort(H.Events.begin(), H.Events.end(), [](const TEvent& A, const TEvent& B) {
    if (A.Day.Value != B.Day.Value) return A.Day.Value < B.Day.Value;
    return A.Order < B.Order;
  });
  return H;
}

// ---- Figures

double MemoLineAmount(const TShop& Shop, const TPlanMemo& Memo, const TPlanLine& Line) {
  // Uses the shop's price and not Line.Price, which is 0 on memo lines.
  const double Price = Shop.Items[Line.Item].Price;
  const double Disc = Memo.Member >= 0 ? Shop.Members[Memo.Member].DiscRate : 0;
  // The discount is rounded by itself before it is taken off. A member with 5 per cent buying
  // three at 2.49 gets 0.37 off 7.47 and pays 7.10. A negative quantity runs through the same
  // steps and gives a negative amount.
  const double Off = Disc != 0 ? RoundMoney(Disc * Price * Line.Qty / 100) : 0;
  return RoundMoney(Line.Qty * Price - Off);
}

double MemoItemTotal(const TShop& Shop, const TPlanMemo& Memo) {
  double Sum = 0;
  for (const TPlanLine& L : Memo.Lines) Sum += MemoLineAmount(Shop, Memo, L);
  return RoundMoney(Sum);
}

double MemoNetAmount(const TShop& Shop, const TPlanMemo& Memo) {
  const double Total = MemoItemTotal(Shop, Memo);
  // Any setting other than "0" or "1" counts as two decimals, where the total needs no further
  // rounding.
  const int Decimals = Shop.RoundUp == u"0" ? 0 : Shop.RoundUp == u"1" ? 1 : 2;
  if (Decimals == 2) return Total;
  // Works out the rounding difference first and subtracts it, which leaves the rounded total. At
  // one decimal 23.46 becomes 23.5: the difference is -0.04 and the result 23.50.
  const double Rounding = RoundMoney(Total - RoundTo(Decimals, Total));
  return RoundMoney(Total - Rounding);
}

double MemoTax(const TShop& Shop, const TPlanMemo& Memo) {
  // Adds up the taxable lines after the member's discount but before the memo's own rounding, so
  // the tax does not depend on RoundUp.
  double Taxable = 0;
  for (const TPlanLine& L : Memo.Lines)
    if (Shop.Items[L.Item].Taxable) Taxable += MemoLineAmount(Shop, Memo, L);
  const double D = RoundMoney(RoundMoney(Taxable));
  if (D > -0.0005 && D < 0.0005) return 0;
  // Takes the tax out of a price that includes it: 12.00 at 20 per cent holds 2.00. Refunds give a
  // negative tax.
  return RoundMoney(D - D / (Shop.TaxRate / 100 + 1));
}

// Counts the whole history, with no date limit, so the result is the stock at its end. SN003
// starts at 80, gains 36 on an invoice and loses 6 to a return, which makes 110 before the tills'
// sales.
double QuantityOnHand(const TShop& Shop, const THistory& History, int Item) {
  if (Shop.Items[Item].Type == 'S') return 0;
  double Qty = Shop.Items[Item].Opening;
  for (const TPlanDocument& D : History.Documents)
    for (const TPlanLine& L : D.Lines) {
      if (L.Item != Item) continue;
      // A customer's return brings goods in and a vendor return sends them out. Orders appear in
      // neither test, as ordered goods are not yet in stock.
      if (D.Kind == TDocKind::Vi || D.Kind == TDocKind::Sa || D.Kind == TDocKind::Sr) Qty += L.Qty;
      if (D.Kind == TDocKind::Vr || D.Kind == TDocKind::Si) Qty -= L.Qty;
    }
  for (const TPlanMemo& M : History.Memos) {
    // A voided memo takes nothing out of stock. For the refunds the quantity is negative, so the
    // subtraction below adds it back.
    if (M.Voided) continue;
    for (const TPlanLine& L : M.Lines)
      if (L.Item == Item) Qty -= L.Qty;
  }
  return Qty;
}

// The debt at the end of the history in the shop's own currency, where OwingOn gives it in the
// vendor's up to a chosen day.
double VendorOwing(const TShop& Shop, const THistory& History, int Vendor) {
  const TShopVendor& V = Shop.Vendors[Vendor];
  const double R = Rate(Shop, V);
  double Owing = 0;
  // Each bill, document and payment is converted and rounded on its own before it is added, as
  // separate postings would be. Converting the final sum once could give a slightly different
  // figure. At 0.86, a bill of 450.00 counts as 387.00.
  for (const TOpeningBill& B : V.Openings) Owing += RoundMoney(B.Amount * R);
  for (const TPlanDocument& D : History.Documents) {
    if (D.Vendor != Vendor) continue;
    if (D.Kind == TDocKind::Vi) Owing += RoundMoney(DocumentTotal(D) * R);
    if (D.Kind == TDocKind::Vr) Owing -= RoundMoney(DocumentTotal(D) * R);
  }
  for (const TPlanPayment& P : History.Payments)
    if (P.Vendor == Vendor) Owing -= RoundMoney(P.Amount * R);
  return RoundMoney(Owing);
}

}  // namespace samples
