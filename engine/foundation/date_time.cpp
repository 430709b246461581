#include "engine/foundation/date_time.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "engine/foundation/data_types.h"
#include "platform/rtl/exception.h"

namespace {

constexpr int32_t kMonthDays[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;

int64_t FloorDiv(int64_t A, int64_t B) {
  int64_t Q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}

int64_t FloorMod(int64_t A, int64_t B) { return A - FloorDiv(A, B) * B; }

// Two's-complement wrap instead of undefined overflow: interval products
// that leave 64 bits are the caller's to avoid, but must not crash.
int64_t WrapMul(int64_t A, int64_t B) {
  return static_cast<int64_t>(static_cast<uint64_t>(A) * static_cast<uint64_t>(B));
}
int64_t WrapAdd(int64_t A, int64_t B) {
  return static_cast<int64_t>(static_cast<uint64_t>(A) + static_cast<uint64_t>(B));
}
int64_t SafeDiv(int64_t A, int64_t B) {
  if (B == 0) throw Exception(u"Division by zero");
  if (B == -1) return WrapMul(A, -1);
  return A / B;
}

// The day number of a calendar date without any range check; the
// calendar tests need the week-one Monday and month ends one year past the
// encodable range.
int64_t UncheckedDayNumber(int64_t Year, int32_t Month, int32_t Day) {
  int64_t Y = Year - 1;
  int64_t Days = Y * 365 + FloorDiv(Y, 4) - FloorDiv(Y, 100) + FloorDiv(Y, 400);
  const int32_t* Table = kMonthDays[YearIsLeap(static_cast<int32_t>(Year)) ? 1 : 0];
  for (int32_t M = 1; M < Month; ++M) Days += Table[M];
  return Days + Day;
}

struct DayTimeParts {
  int64_t Days = 0, Hours = 0, Minutes = 0, Seconds = 0, MSecs = 0;
};

constexpr int32_t kPartBits[5] = {kIntervalDay, kIntervalHour, kIntervalMinute,
                                  kIntervalSecond, kIntervalMSecond};
constexpr int64_t kPartUnits[5] = {kMSecsPerDay, kMSecsPerHour, kMSecsPerMinute,
                                   kMSecsPerSecond, 1};

DayTimeParts SplitDayTime(int32_t IntervalType, int64_t Value) {
  int64_t Parts[5] = {0, 0, 0, 0, 0};
  int64_t Rest = Value;
  bool Started = false;
  for (int I = 0; I < 5; ++I) {
    if (IntervalType & kPartBits[I]) {
      Started = true;
      Parts[I] = Rest / kPartUnits[I];  // truncates toward zero
      Rest %= kPartUnits[I];
    } else if (Started) {
      break;  // below the trailing part: dropped
    }
  }
  return {Parts[0], Parts[1], Parts[2], Parts[3], Parts[4]};
}

int64_t JoinDayTime(const DayTimeParts& P) {
  int64_t V = WrapMul(P.Days, kMSecsPerDay);
  V = WrapAdd(V, WrapMul(P.Hours, kMSecsPerHour));
  V = WrapAdd(V, WrapMul(P.Minutes, kMSecsPerMinute));
  V = WrapAdd(V, WrapMul(P.Seconds, kMSecsPerSecond));
  return WrapAdd(V, P.MSecs);
}

int64_t CutDayTimeInterval(int32_t IntervalType, int64_t Value) {
  return JoinDayTime(SplitDayTime(IntervalType, Value));
}

int32_t CutYearMonthInterval(int32_t IntervalType, int32_t Value) {
  TVODYearMonthIntervalRecord R = DecodeYearMonthInterval(Value, IntervalType);
  return static_cast<int32_t>(static_cast<int64_t>(R.Years) * 12 + R.Months);
}

// The months an interval moves a date by, after it was cut to its type.
int64_t YearMonthDelta(int32_t Interval, int32_t IntervalType) {
  TVODYearMonthIntervalRecord R = DecodeYearMonthInterval(Interval, IntervalType);
  return static_cast<int64_t>(R.Years) * 12 + R.Months;
}

// Moves a date by whole months; a day past the new month's end is cut to
// it (2019-01-31 + 1 month = 2019-02-28). 0 outside years 1-9999.
int32_t MoveDateByMonths(int32_t Date, int64_t Months) {
  if (Date < 1 || Date > kMaxDateValue) return 0;  // no date stays no date
  TVODDateRecord D = DecodeDateValue(Date);
  int64_t Total = static_cast<int64_t>(D.Year) * 12 + (D.Month - 1) + Months;
  int64_t Year = FloorDiv(Total, 12);
  int32_t Month = static_cast<int32_t>(FloorMod(Total, 12)) + 1;
  if (Year < 1 || Year > 9999) return 0;
  int32_t Result = 0;
  TryEncodeDateValue(static_cast<int32_t>(Year), Month, D.Day, true, Result);
  return Result;
}

int64_t MoveTimeStampByMonths(int64_t TimeStamp, int64_t Months) {
  int32_t Date = MoveDateByMonths(TimeStampToDateValue(TimeStamp), Months);
  if (Date == 0) return 0;
  return DateValueToTimeStamp(Date) + TimeStampToTimeValue(TimeStamp);
}

int64_t MoveTimeStampByMSecs(int64_t TimeStamp, int64_t Delta, int32_t Direction) {
  int32_t Day = TimeStampToDateValue(TimeStamp);
  if (Day < 1 || Day > kMaxDateValue) return 0;
  // Any shift that leaves the calendar gives 0; check in days first so the
  // sum cannot overflow.
  constexpr int64_t kLimit = static_cast<int64_t>(kMaxDateValue + 1) * kMSecsPerDay;
  if (Delta > kLimit || Delta < -kLimit) return 0;
  int64_t Result = TimeStamp + (Direction < 0 ? -Delta : Delta);
  if (Result < kMSecsPerDay || Result >= kLimit) return 0;
  return Result;
}

int32_t ToDateValue(int64_t DayNumber) {
  if (DayNumber < 1 || DayNumber > kMaxDateValue) return 0;
  return static_cast<int32_t>(DayNumber);
}

}  // namespace

bool YearIsLeap(int32_t Year) {
  return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

int32_t DaysInMonthOf(int32_t Year, int32_t Month) {
  if (Month < 1 || Month > 12) return 0;
  return kMonthDays[YearIsLeap(Year) ? 1 : 0][Month];
}

TVODDateRecord DecodeDateValue(int32_t Date) {
  TVODDateRecord R;
  if (Date <= 0) return R;
  int32_t N = Date - 1;
  int32_t Cycles = N / kDaysPer400Years;
  N %= kDaysPer400Years;
  int32_t Centuries = N / kDaysPer100Years;
  if (Centuries == 4) {
    Centuries = 3;
    N -= 3 * kDaysPer100Years;
  } else {
    N %= kDaysPer100Years;
  }
  int32_t Quads = N / kDaysPer4Years;
  N %= kDaysPer4Years;
  int32_t Years = N / 365;
  if (Years == 4) {
    Years = 3;
    N -= 3 * 365;
  } else {
    N %= 365;
  }
  R.Year = 1 + 400 * Cycles + 100 * Centuries + 4 * Quads + Years;
  const int32_t* Table = kMonthDays[YearIsLeap(R.Year) ? 1 : 0];
  int32_t Month = 1;
  while (Month < 12 && N >= Table[Month]) {
    N -= Table[Month];
    ++Month;
  }
  R.Month = Month;
  R.Day = N + 1;
  return R;
}

bool TryEncodeDateValue(int32_t Year, int32_t Month, int32_t Day, bool Clamp, int32_t& Date) {
  Date = 0;
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return false;
  int32_t Last = DaysInMonthOf(Year, Month);
  if (Day > Last) {
    if (!Clamp) return false;
    Day = Last;
  }
  Date = static_cast<int32_t>(UncheckedDayNumber(Year, Month, Day));
  return true;
}

TVODTimeRecord DecodeTimeValue(int32_t Time) {
  TVODTimeRecord R;
  R.Hours = Time / static_cast<int32_t>(kMSecsPerHour);
  int32_t Rest = Time % static_cast<int32_t>(kMSecsPerHour);
  R.Minutes = Rest / static_cast<int32_t>(kMSecsPerMinute);
  Rest %= static_cast<int32_t>(kMSecsPerMinute);
  R.Seconds = Rest / 1000;
  R.MSecs = Rest % 1000;
  return R;
}

bool TryEncodeTimeValue(int32_t Hours, int32_t Minutes, int32_t Seconds, int32_t MSecs,
                        int32_t& Time) {
  Time = 0;
  if (Hours < 0 || Hours > 23 || Minutes < 0 || Minutes > 59 || Seconds < 0 || Seconds > 59 ||
      MSecs < 0 || MSecs > 999)
    return false;
  Time = Hours * 3600000 + Minutes * 60000 + Seconds * 1000 + MSecs;
  return true;
}

TVODTimeStampRecord DecodeTimeStampValue(int64_t TimeStamp) {
  TVODDateRecord D = DecodeDateValue(TimeStampToDateValue(TimeStamp));
  TVODTimeRecord T = DecodeTimeValue(TimeStampToTimeValue(TimeStamp));
  return {D.Year, D.Month, D.Day, T.Hours, T.Minutes, T.Seconds, T.MSecs};
}

bool TryEncodeTimeStampValue(const TVODTimeStampRecord& P, bool Clamp, int64_t& TimeStamp) {
  TimeStamp = 0;
  int32_t Date = 0, Time = 0;
  if (!TryEncodeDateValue(P.Year, P.Month, P.Day, Clamp, Date)) return false;
  if (!TryEncodeTimeValue(P.Hours, P.Minutes, P.Seconds, P.MSecs, Time)) return false;
  TimeStamp = DateValueToTimeStamp(Date) + Time;
  return true;
}

int64_t DateValueToTimeStamp(int32_t Date) { return static_cast<int64_t>(Date) * kMSecsPerDay; }

int32_t TimeStampToDateValue(int64_t TimeStamp) {
  return static_cast<int32_t>(TimeStamp / kMSecsPerDay);
}

int32_t TimeStampToTimeValue(int64_t TimeStamp) {
  return static_cast<int32_t>(TimeStamp % kMSecsPerDay);
}

int64_t TimeValueToTimeStamp(int32_t Time) { return Time; }

int32_t DateValueToMonthNumber(int32_t Date) {
  TVODDateRecord D = DecodeDateValue(Date);
  return D.Year * 12 + D.Month - 1;
}

TVODYearMonthIntervalRecord DecodeYearMonthInterval(int32_t Value, int32_t IntervalType) {
  switch (IntervalType) {
    case kIntervalMonth: return {0, Value};
    case kIntervalYear: return {Value / 12, 0};
    case kIntervalYearToMonth: return {Value / 12, Value % 12};
    default: return {0, 0};
  }
}

int32_t EncodeYearMonthInterval(int32_t Years, int32_t Months) {
  return static_cast<int32_t>(static_cast<int64_t>(Years) * 12 + Months);
}

TVODDayTimeIntervalRecord DecodeDayTimeInterval(int32_t IntervalType, int64_t Value) {
  DayTimeParts P = SplitDayTime(IntervalType, Value);
  TVODDayTimeIntervalRecord R;
  R.Days = static_cast<int32_t>(P.Days);
  R.Hours = P.Hours;
  R.Minutes = P.Minutes;
  R.Seconds = P.Seconds;
  R.MSecs = P.MSecs;
  return R;
}

int64_t EncodeDayTimeInterval(const TVODDayTimeIntervalRecord& R) {
  return JoinDayTime({R.Days, R.Hours, R.Minutes, R.Seconds, R.MSecs});
}

void NormalizeDateParts(TVODDateRecord& P, bool Clamp) {
  // Whole 400-year cycles first: they hold exactly 146,097 days wherever
  // they start, so large day counts need no month-by-month walk.
  int64_t Year = P.Year, Month = P.Month, Day = P.Day;
  Year += FloorDiv(Month - 1, 12);
  Month = FloorMod(Month - 1, 12) + 1;
  if (Day < -kDaysPer400Years || Day > kDaysPer400Years) {
    int64_t Cycles = Day / kDaysPer400Years;
    Day -= Cycles * kDaysPer400Years;
    Year += Cycles * 400;
  }
  while (Day < 1) {
    if (--Month < 1) {
      Month = 12;
      --Year;
    }
    Day += DaysInMonthOf(static_cast<int32_t>(Year), static_cast<int32_t>(Month));
  }
  for (;;) {
    int32_t Last = DaysInMonthOf(static_cast<int32_t>(Year), static_cast<int32_t>(Month));
    if (Day <= Last) break;
    if (Clamp) {
      Day = Last;
      break;
    }
    Day -= Last;
    if (++Month > 12) {
      Month = 1;
      ++Year;
    }
  }
  P.Year = static_cast<int32_t>(Year);
  P.Month = static_cast<int32_t>(Month);
  P.Day = static_cast<int32_t>(Day);
}

void NormalizeTimeParts(TVODTimeRecord& P) {
  int64_t MS = P.MSecs, S = P.Seconds, M = P.Minutes, H = P.Hours;
  S += FloorDiv(MS, 1000);
  MS = FloorMod(MS, 1000);
  M += FloorDiv(S, 60);
  S = FloorMod(S, 60);
  H += FloorDiv(M, 60);
  M = FloorMod(M, 60);
  P.MSecs = static_cast<int32_t>(MS);
  P.Seconds = static_cast<int32_t>(S);
  P.Minutes = static_cast<int32_t>(M);
  P.Hours = static_cast<int32_t>(H);  // hours are left as they come
}

void NormalizeTimeStampParts(TVODTimeStampRecord& P, bool Clamp) {
  TVODTimeRecord T{P.Hours, P.Minutes, P.Seconds, P.MSecs};
  NormalizeTimeParts(T);
  int64_t Days = FloorDiv(T.Hours, 24);
  TVODDateRecord D{P.Year, P.Month, static_cast<int32_t>(P.Day + Days)};
  NormalizeDateParts(D, Clamp);
  P.Year = D.Year;
  P.Month = D.Month;
  P.Day = D.Day;
  P.Hours = static_cast<int32_t>(FloorMod(T.Hours, 24));
  P.Minutes = T.Minutes;
  P.Seconds = T.Seconds;
  P.MSecs = T.MSecs;
}

int64_t DateTimeToTimeStampValue(TDateTime DateTime) {
  double V = DateTime.Value;
  // Beyond this the day number no longer fits; such a double is no date.
  if (!std::isfinite(V) || std::fabs(V) > 1.0e8)
    throw EConvertError(u"Invalid date-time value");
  int64_t Total = std::llround(V * static_cast<double>(kMSecsPerDay));
  int64_t Day = kDateTimeEpochDay + Total / kMSecsPerDay;
  int64_t Time = (Total < 0 ? -Total : Total) % kMSecsPerDay;
  return Day * kMSecsPerDay + Time;
}

int32_t DateTimeToDateValue(TDateTime DateTime) {
  return TimeStampToDateValue(DateTimeToTimeStampValue(DateTime));
}

int32_t DateTimeToTimeValue(TDateTime DateTime) {
  return TimeStampToTimeValue(DateTimeToTimeStampValue(DateTime));
}

TDateTime TimeStampValueToDateTime(int64_t TimeStamp) {
  int64_t Day = TimeStamp / kMSecsPerDay;
  if (Day == 0) Day = kDateTimeEpochDay;
  double Time = static_cast<double>(TimeStamp % kMSecsPerDay) / kMSecsPerDay;
  double Days = static_cast<double>(Day - kDateTimeEpochDay);
  return TDateTime(Days < 0 ? Days - Time : Days + Time);
}

TDateTime DateValueToDateTime(int32_t Date) {
  if (Date < 1) throw EConvertError(u"Invalid date value");
  return TDateTime(static_cast<double>(Date - kDateTimeEpochDay));
}

TDateTime TimeValueToDateTime(int32_t Time) {
  return TDateTime(static_cast<double>(Time) / kMSecsPerDay);
}

namespace {

struct ClockReading {
  int32_t Date = 0;
  int32_t Time = 0;
};

ClockReading ReadClock(bool UTC) {
  timespec Now{};
  clock_gettime(CLOCK_REALTIME, &Now);
  std::tm Parts{};
  if (UTC)
    gmtime_r(&Now.tv_sec, &Parts);
  else
    localtime_r(&Now.tv_sec, &Parts);
  ClockReading R;
  TryEncodeDateValue(Parts.tm_year + 1900, Parts.tm_mon + 1, Parts.tm_mday, false, R.Date);
  // A leap second reads as the last millisecond of its minute.
  int32_t Seconds = Parts.tm_sec > 59 ? 59 : Parts.tm_sec;
  TryEncodeTimeValue(Parts.tm_hour, Parts.tm_min, Seconds,
                     static_cast<int32_t>(Now.tv_nsec / 1000000), R.Time);
  return R;
}

}  // namespace

int32_t CurrentDateValue(bool UTC) { return ReadClock(UTC).Date; }

int32_t CurrentTimeValue(bool UTC) { return ReadClock(UTC).Time; }

int64_t CurrentTimeStampValue(bool UTC) {
  ClockReading R = ReadClock(UTC);
  return DateValueToTimeStamp(R.Date) + R.Time;
}

int32_t CurrentYearValue() { return DecodeDateValue(CurrentDateValue(false)).Year; }

int32_t AddYearMonthIntervalToDate(int32_t Date, int32_t Interval, int32_t IntervalType) {
  return MoveDateByMonths(Date, YearMonthDelta(Interval, IntervalType));
}

int32_t SubtractYearMonthIntervalFromDate(int32_t Date, int32_t Interval, int32_t IntervalType) {
  return MoveDateByMonths(Date, -YearMonthDelta(Interval, IntervalType));
}

int64_t AddYearMonthIntervalToTimeStamp(int32_t Interval, int32_t IntervalType,
                                        int64_t TimeStamp) {
  return MoveTimeStampByMonths(TimeStamp, YearMonthDelta(Interval, IntervalType));
}

int64_t SubtractYearMonthIntervalFromTimeStamp(int32_t Interval, int32_t IntervalType,
                                               int64_t TimeStamp) {
  return MoveTimeStampByMonths(TimeStamp, -YearMonthDelta(Interval, IntervalType));
}

int32_t ShiftTimeValue(int32_t Time, int32_t IntervalType, int64_t Interval, int32_t Direction) {
  DayTimeParts P = SplitDayTime(IntervalType, Interval);
  P.Days = 0;  // a time of day has no days to move
  int64_t Delta = JoinDayTime(P) % kMSecsPerDay;
  if (Direction < 0) Delta = -Delta;
  return static_cast<int32_t>(FloorMod(static_cast<int64_t>(Time) + Delta, kMSecsPerDay));
}

int32_t AddDayTimeIntervalToTime(int32_t Time, int32_t IntervalType, int64_t Interval) {
  return ShiftTimeValue(Time, IntervalType, Interval, 1);
}

int32_t SubtractDayTimeIntervalFromTime(int32_t Time, int32_t IntervalType, int64_t Interval) {
  return ShiftTimeValue(Time, IntervalType, Interval, -1);
}

int64_t AddDayTimeIntervalToTimeStamp(int32_t IntervalType, int64_t Interval, int64_t TimeStamp) {
  return MoveTimeStampByMSecs(TimeStamp, CutDayTimeInterval(IntervalType, Interval), 1);
}

int64_t SubtractDayTimeIntervalFromTimeStamp(int32_t IntervalType, int64_t Interval,
                                             int64_t TimeStamp) {
  return MoveTimeStampByMSecs(TimeStamp, CutDayTimeInterval(IntervalType, Interval), -1);
}

int64_t SubtractDatesToDayTimeInterval(int32_t Date1, int32_t Date2, int32_t IntervalType) {
  int64_t Diff = (static_cast<int64_t>(Date1) - Date2) * kMSecsPerDay;
  return CutDayTimeInterval(IntervalType, Diff);
}

int32_t SubtractDatesToYearMonthInterval(int32_t Date1, int32_t Date2, int32_t IntervalType) {
  int32_t Diff = DateValueToMonthNumber(Date1) - DateValueToMonthNumber(Date2);
  return CutYearMonthInterval(IntervalType, Diff);
}

int64_t SubtractTimesToDayTimeInterval(int32_t Time1, int32_t Time2, int32_t IntervalType) {
  return CutDayTimeInterval(IntervalType, static_cast<int64_t>(Time1) - Time2);
}

int64_t SubtractTimeStampsToDayTimeInterval(int32_t IntervalType, int64_t TimeStamp1,
                                            int64_t TimeStamp2) {
  return CutDayTimeInterval(IntervalType, WrapAdd(TimeStamp1, WrapMul(TimeStamp2, -1)));
}

int32_t MultiplyYearMonthInterval(int32_t Interval, int32_t IntervalType, int64_t Factor) {
  int32_t Low = static_cast<int32_t>(Factor);  // the low 32 bits, as stored
  switch (IntervalType) {
    case kIntervalMonth:
      return static_cast<int32_t>(WrapMul(Interval, Low));
    case kIntervalYear:
      return static_cast<int32_t>(WrapMul(WrapMul(Interval / 12, Low), 12));
    default:
      return Interval;
  }
}

int32_t DivideYearMonthInterval(int32_t Interval, int32_t IntervalType, int64_t Factor) {
  switch (IntervalType) {
    case kIntervalMonth:
      return static_cast<int32_t>(SafeDiv(Interval, Factor));
    case kIntervalYear:
      return static_cast<int32_t>(WrapMul(SafeDiv(Interval / 12, Factor), 12));
    default:
      return Interval;
  }
}

namespace {

int64_t SinglePartUnit(int32_t IntervalType) {
  for (int I = 0; I < 5; ++I)
    if (IntervalType == kPartBits[I]) return kPartUnits[I];
  return 0;
}

}  // namespace

int64_t MultiplyDayTimeInterval(int32_t IntervalType, int64_t Interval, int64_t Factor) {
  int64_t Unit = SinglePartUnit(IntervalType);
  if (Unit == 0) return Interval;
  int64_t Part = Interval / Unit;
  if (IntervalType == kIntervalDay)  // a 32-bit day count times 32 bits
    Part = static_cast<int32_t>(WrapMul(static_cast<int32_t>(Part), static_cast<int32_t>(Factor)));
  else
    Part = WrapMul(Part, Factor);
  return WrapMul(Part, Unit);
}

int64_t DivideDayTimeInterval(int32_t IntervalType, int64_t Interval, int64_t Factor) {
  int64_t Unit = SinglePartUnit(IntervalType);
  if (Unit == 0) return Interval;
  int64_t Part = Interval / Unit;
  if (IntervalType == kIntervalDay) Part = static_cast<int32_t>(Part);
  return WrapMul(SafeDiv(Part, Factor), Unit);
}

int32_t DayOfWeekValue(int32_t Date) {
  return static_cast<int32_t>(FloorMod(static_cast<int64_t>(Date) - 1, 7)) + 1;
}

int32_t DayOfYearValue(int32_t Date) {
  TVODDateRecord D = DecodeDateValue(Date);
  return Date - static_cast<int32_t>(UncheckedDayNumber(D.Year, 1, 1)) + 1;
}

int32_t FirstDayOfWeekOneValue(int32_t Year) {
  int64_t Day = UncheckedDayNumber(Year, 1, 1);
  while (FloorMod(Day - 1, 7) != 0) ++Day;  // to the first Monday
  if (Day > UncheckedDayNumber(Year, 1, 4)) Day -= 7;
  return static_cast<int32_t>(Day);
}

int32_t WeekOfYearValue(int32_t Date) {
  int32_t Year = DecodeDateValue(Date).Year;
  int32_t Next = FirstDayOfWeekOneValue(Year + 1);
  int32_t This = FirstDayOfWeekOneValue(Year);
  int32_t Base;
  if (Date >= Next)
    Base = Next;
  else if (Date < This)
    Base = FirstDayOfWeekOneValue(Year - 1);
  else
    Base = This;
  int32_t F = Date - Base + 1;
  return F / 7 + (F % 7 != 0 ? 1 : 0);
}

int32_t LastDayOfMonthValue(int32_t Date) {
  TVODDateRecord D = DecodeDateValue(Date);
  int32_t Year = D.Year, Month = D.Month + 1;
  if (Month > 12) {
    Month = 1;
    ++Year;
  }
  return ToDateValue(UncheckedDayNumber(Year, Month, 1) - 1);
}

bool IsNthWeekDayOfMonth(int32_t Date, int32_t Ordinal, int32_t WeekDay) {
  if (Date < 1 || DayOfWeekValue(Date) != WeekDay) return false;
  TVODDateRecord D = DecodeDateValue(Date);
  if (Ordinal >= 1 && Ordinal <= 4)
    return D.Day >= 7 * (Ordinal - 1) + 1 && D.Day <= 7 * Ordinal;
  if (Ordinal == 5) return D.Day + 7 > DaysInMonthOf(D.Year, D.Month);
  return false;
}

void ReplaceTimeValueMSecs(int32_t& Time, int32_t MSecs) {
  TVODTimeRecord T = DecodeTimeValue(Time);
  TryEncodeTimeValue(T.Hours, T.Minutes, T.Seconds, MSecs, Time);
}

int64_t TimeStampDiffSeconds(int64_t TimeStamp1, int64_t TimeStamp2) {
  return WrapAdd(TimeStamp1, WrapMul(TimeStamp2, -1)) / 1000;
}
