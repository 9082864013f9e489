// Dates and times in 100-nanosecond ticks since 0001-01-01 00:00:00 (proleptic Gregorian, UTC
// unless a function says otherwise), and time spans in the same ticks.
#pragma once

#include "CoreTypes.h"
#include "Strings/String.h"

namespace ETimespan
{
	inline constexpr int64 TicksPerMicrosecond = 10;
	inline constexpr int64 TicksPerMillisecond = 10000;
	inline constexpr int64 TicksPerSecond = 10000000;
	inline constexpr int64 TicksPerMinute = 600000000;
	inline constexpr int64 TicksPerHour = 36000000000;
	inline constexpr int64 TicksPerDay = 864000000000;
	inline constexpr int64 TicksPerWeek = 6048000000000;
	inline constexpr int64 NanosecondsPerTick = 100;
}

namespace DateTimeMath
{
	constexpr int64 SaturatingAdd(int64 A, int64 B)
	{
		int64 Sum = 0;
		return __builtin_add_overflow(A, B, &Sum) ? (B > 0 ? MAX_int64 : MIN_int64) : Sum;
	}
	constexpr int64 SaturatingSub(int64 A, int64 B)
	{
		int64 Difference = 0;
		return __builtin_sub_overflow(A, B, &Difference) ? (B < 0 ? MAX_int64 : MIN_int64) : Difference;
	}
	constexpr int64 SaturatingFromDouble(double Value)
	{
		return !(Value < 9.2233720368547758e18) ? (Value != Value ? 0 : MAX_int64)
			   : !(Value > -9.2233720368547758e18) ? MIN_int64 : static_cast<int64>(Value);
	}
}

class CORE_API FTimespan
{
public:
	constexpr FTimespan() = default;
	constexpr explicit FTimespan(int64 InTicks) : Ticks(InTicks) {}
	FTimespan(int32 Hours, int32 Minutes, int32 Seconds);
	FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds);
	FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds, int32 FractionNano);

	static FTimespan FromDays(double Days);
	static FTimespan FromHours(double Hours);
	static FTimespan FromMinutes(double Minutes);
	static FTimespan FromSeconds(double Seconds);
	static FTimespan FromMilliseconds(double Milliseconds);
	static FTimespan FromMicroseconds(double Microseconds);
	static constexpr FTimespan Zero() { return FTimespan(0); }
	static constexpr FTimespan MaxValue() { return FTimespan(MAX_int64); }
	static constexpr FTimespan MinValue() { return FTimespan(MIN_int64); }

	constexpr int64 GetTicks() const { return Ticks; }
	int32 GetDays() const { return static_cast<int32>(Ticks / ETimespan::TicksPerDay); }
	int32 GetHours() const { return static_cast<int32>((Ticks / ETimespan::TicksPerHour) % 24); }
	int32 GetMinutes() const { return static_cast<int32>((Ticks / ETimespan::TicksPerMinute) % 60); }
	int32 GetSeconds() const { return static_cast<int32>((Ticks / ETimespan::TicksPerSecond) % 60); }
	int32 GetFractionMilli() const { return static_cast<int32>((Ticks % ETimespan::TicksPerSecond) / ETimespan::TicksPerMillisecond); }
	int32 GetFractionNano() const { return static_cast<int32>((Ticks % ETimespan::TicksPerSecond) * ETimespan::NanosecondsPerTick); }
	int32 GetFractionTicks() const { return static_cast<int32>(Ticks % ETimespan::TicksPerSecond); }

	double GetTotalDays() const { return static_cast<double>(Ticks) / ETimespan::TicksPerDay; }
	double GetTotalHours() const { return static_cast<double>(Ticks) / ETimespan::TicksPerHour; }
	double GetTotalMinutes() const { return static_cast<double>(Ticks) / ETimespan::TicksPerMinute; }
	double GetTotalSeconds() const { return static_cast<double>(Ticks) * 1e-7; }
	double GetTotalMilliseconds() const { return static_cast<double>(Ticks) * 1e-4; }
	double GetTotalMicroseconds() const { return static_cast<double>(Ticks) * 1e-1; }

	FTimespan GetDuration() const { return FTimespan(Ticks >= 0 ? Ticks : -Ticks); }
	bool IsZero() const { return Ticks == 0; }

	// "[-]hh:mm:ss.fff", or "[-]d.hh:mm:ss.fff" when the span is a day or longer.
	FString ToString() const;
	// %d days, %D days (8 digits), %h %m %s two-digit hours, minutes, seconds, %f milliseconds
	// (3 digits), %u microseconds, %n "-" for a negative span, %N "-" or "+", %% a percent.
	FString ToString(const TCHAR* Format) const;

	// Arithmetic saturates at the ends of the tick range instead of overflowing.
	constexpr FTimespan operator+(const FTimespan& Other) const { return FTimespan(DateTimeMath::SaturatingAdd(Ticks, Other.Ticks)); }
	constexpr FTimespan operator-(const FTimespan& Other) const { return FTimespan(DateTimeMath::SaturatingSub(Ticks, Other.Ticks)); }
	constexpr FTimespan operator-() const { return FTimespan(DateTimeMath::SaturatingSub(0, Ticks)); }
	FTimespan operator*(double Scalar) const { return FTimespan(DateTimeMath::SaturatingFromDouble(static_cast<double>(Ticks) * Scalar)); }
	FTimespan operator/(double Scalar) const { return FTimespan(DateTimeMath::SaturatingFromDouble(static_cast<double>(Ticks) / Scalar)); }
	FTimespan& operator+=(const FTimespan& Other) { return *this = *this + Other; }
	FTimespan& operator-=(const FTimespan& Other) { return *this = *this - Other; }
	constexpr auto operator<=>(const FTimespan&) const = default;
	constexpr bool operator==(const FTimespan&) const = default;

	friend uint32 GetTypeHash(const FTimespan& Span) { return GetTypeHash(Span.Ticks); }

private:
	int64 Ticks = 0;
};

inline FTimespan operator*(double Scalar, const FTimespan& Span) { return Span * Scalar; }

enum class EDayOfWeek
{
	Monday = 0,
	Tuesday,
	Wednesday,
	Thursday,
	Friday,
	Saturday,
	Sunday,
};

enum class EMonthOfYear
{
	January = 1,
	February,
	March,
	April,
	May,
	June,
	July,
	August,
	September,
	October,
	November,
	December,
};

class CORE_API FDateTime
{
public:
	constexpr FDateTime() = default;
	constexpr explicit FDateTime(int64 InTicks) : Ticks(InTicks) {}
	// Fields out of range give the zero date (check with Validate first when in doubt).
	FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0, int32 Millisecond = 0);

	static FDateTime UtcNow();
	// Local time of the machine (UtcNow plus the local offset).
	static FDateTime Now();
	static constexpr FDateTime MinValue() { return FDateTime(0); }
	// 9999-12-31 23:59:59.9999999
	static constexpr FDateTime MaxValue() { return FDateTime(3155378975999999999); }

	static bool IsLeapYear(int32 Year);
	static int32 DaysInMonth(int32 Year, int32 Month);
	static int32 DaysInYear(int32 Year);
	static bool Validate(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond);

	static FDateTime FromUnixTimestamp(int64 UnixTime);
	int64 ToUnixTimestamp() const;

	constexpr int64 GetTicks() const { return Ticks; }
	FDateTime GetDate() const { return FDateTime(Ticks - Ticks % ETimespan::TicksPerDay); }
	FTimespan GetTimeOfDay() const { return FTimespan(Ticks % ETimespan::TicksPerDay); }
	void GetDate(int32& OutYear, int32& OutMonth, int32& OutDay) const;
	int32 GetYear() const;
	int32 GetMonth() const;
	EMonthOfYear GetMonthOfYear() const { return static_cast<EMonthOfYear>(GetMonth()); }
	int32 GetDay() const;
	int32 GetDayOfYear() const;
	EDayOfWeek GetDayOfWeek() const;
	int32 GetHour() const { return static_cast<int32>((Ticks / ETimespan::TicksPerHour) % 24); }
	int32 GetHour12() const;
	int32 GetMinute() const { return static_cast<int32>((Ticks / ETimespan::TicksPerMinute) % 60); }
	int32 GetSecond() const { return static_cast<int32>((Ticks / ETimespan::TicksPerSecond) % 60); }
	int32 GetMillisecond() const { return static_cast<int32>((Ticks / ETimespan::TicksPerMillisecond) % 1000); }

	// "2026-12-31T09:05:00.000Z"
	FString ToIso8601() const;
	// "Sun, 06 Nov 1994 08:49:37 GMT"
	FString ToHttpDate() const;
	// "%Y.%m.%d-%H.%M.%S"
	FString ToString() const;
	// %a %A weekday (short, long), %b %B month name, %w weekday 0..6 from Sunday, %y %Y year,
	// %m month, %d day, %e day without padding, %j day of year, %H %h hour (24, 12), %l hour
	// without padding, %M minute, %S second, %s millisecond, %p AM/PM, %% a percent.
	FString ToString(const TCHAR* Format) const;

	// "YYYY-MM-DD", optionally followed by "T" (or a blank) and "hh:mm", "hh:mm:ss" or
	// "hh:mm:ss.f..." and a zone: "Z" or "+hh:mm", "-hh:mm", "+hhmm", "+hh". The result is UTC.
	static bool ParseIso8601(const TCHAR* DateTimeString, FDateTime& OutDateTime);
	// RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT")
	// and asctime ("Sun Nov  6 08:49:37 1994"); the result is UTC.
	static bool ParseHttpDate(const FString& HttpDate, FDateTime& OutDateTime);

	// Arithmetic saturates at the ends of the tick range instead of overflowing.
	FDateTime operator+(const FTimespan& Span) const { return FDateTime(DateTimeMath::SaturatingAdd(Ticks, Span.GetTicks())); }
	FDateTime operator-(const FTimespan& Span) const { return FDateTime(DateTimeMath::SaturatingSub(Ticks, Span.GetTicks())); }
	FTimespan operator-(const FDateTime& Other) const { return FTimespan(DateTimeMath::SaturatingSub(Ticks, Other.Ticks)); }
	FDateTime& operator+=(const FTimespan& Span) { return *this = *this + Span; }
	FDateTime& operator-=(const FTimespan& Span) { return *this = *this - Span; }
	constexpr auto operator<=>(const FDateTime&) const = default;
	constexpr bool operator==(const FDateTime&) const = default;

	friend uint32 GetTypeHash(const FDateTime& Date) { return GetTypeHash(Date.Ticks); }

private:
	int64 Ticks = 0;
};
