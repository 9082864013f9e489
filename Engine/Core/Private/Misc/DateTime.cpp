/*
 * Implements time spans and calendar dates over a signed count of 100-nanosecond ticks, which for
 * dates starts at 0001-01-01. Dates reach ticks through a day number counted from 1970, and a
 * matching inverse gets year, month and day back for the getters and formatters. The parsers walk
 * the text with a small cursor, check the field ranges before building a date, and write their
 * output only on success. Current time comes from FClock, so a manual clock affects it as well.
 */
#include "Misc/DateTime.h"

#include "Misc/Clock.h"

#include <cmath>
#include <ctime>
#include <string>

namespace
{
	// 719162 days of 864000000000 ticks each, from 0001-01-01 to 1970-01-01.
	constexpr int64 UnixEpochTicks = 621355968000000000;

	const TCHAR* const ShortDayNames[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
	const TCHAR* const LongDayNames[] = {u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday"};
	const TCHAR* const ShortMonthNames[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
	const TCHAR* const LongMonthNames[] = {u"January", u"February", u"March", u"April", u"May", u"June", u"July",
		u"August", u"September", u"October", u"November", u"December"};

	// Days from 1970-01-01 to the civil date (proleptic Gregorian).
	int64 DaysFromCivil(int64 Y, int64 M, int64 D)
	{
		// Years are counted from March, so January and February belong to the year before and a
		// leap day falls at the year's end, where it shifts no other month.
		Y -= M <= 2;
		// Division truncates towards zero; the - 399 makes it round down for negative years.
		const int64 Era = (Y >= 0 ? Y : Y - 399) / 400;
		const int64 YearOfEra = Y - Era * 400;
		// March 1 gives day 0. For January 1 the month term is 10, and (153 * 10 + 2) / 5 gives
		// day 306.
		const int64 DayOfYear = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
		const int64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
		// An era is 400 years or 146097 days, and 719468 is the day number of 1970-01-01 counted
		// from 0000-03-01. That date has era 4 and day 135080 of it: 584388 + 135080 - 719468 = 0.
		return Era * 146097 + DayOfEra - 719468;
	}

	// The inverse of DaysFromCivil; the constants of the two must stay in step.
	void CivilFromDays(int64 Z, int32& OutY, int32& OutM, int32& OutD)
	{
		Z += 719468;
		const int64 Era = (Z >= 0 ? Z : Z - 146096) / 146097;
		const int64 DayOfEra = Z - Era * 146097;
		// Takes out the leap days before dividing by 365. For day 135080 this is (135080 - 92 + 3
		// - 0) / 365 = 369, so the March-based year is 1969.
		const int64 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
		const int64 Y = YearOfEra + Era * 400;
		const int64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
		const int64 MP = (5 * DayOfYear + 2) / 153;
		const int64 D = DayOfYear - (153 * MP + 2) / 5 + 1;
		const int64 M = MP < 10 ? MP + 3 : MP - 9;
		// January and February go back to the following calendar year, undoing the shift made in
		// DaysFromCivil.
		OutY = static_cast<int32>(Y + (M <= 2));
		OutM = static_cast<int32>(M);
		OutD = static_cast<int32>(D);
	}

	// Equals -719162. Subtracting it turns a day number based on 1970 into one based on
	// 0001-01-01, and adding it goes back.
	const int64 DaysTo0001 = DaysFromCivil(1, 1, 1);

	void AppendPadded(std::u16string& Out, int64 Value, int32 Width)
	{
		std::u16string Digits;
		// The sign is dropped, so a caller that needs one writes it first.
		if (Value < 0)
		{
			Value = -Value;
		}
		// The body runs at least once, so zero still gives a digit. Width is a minimum: longer
		// numbers are not cut.
		do
		{
			Digits.insert(Digits.begin(), static_cast<TCHAR>(u'0' + Value % 10));
			Value /= 10;
		} while (Value > 0);
		while (static_cast<int32>(Digits.size()) < Width)
		{
			Digits.insert(Digits.begin(), u'0');
		}
		Out += Digits;
	}

	// A small cursor for the parsers.
	struct FCursor
	{
		const TCHAR* P;
		const TCHAR* End;

		bool AtEnd() const { return P >= End; }
		// Returns 0 at the end, so callers can compare the result without testing AtEnd first.
		TCHAR Peek() const { return AtEnd() ? 0 : *P; }
		bool Accept(TCHAR C)
		{
			if (!AtEnd() && *P == C)
			{
				++P;
				return true;
			}
			return false;
		}
		// Exactly Count digits.
		bool Digits(int32 Count, int32& Out)
		{
			Out = 0;
			for (int32 Index = 0; Index < Count; ++Index)
			{
				if (AtEnd() || !FChar::IsDigit(*P))
				{
					// Characters already read are not given back on failure, and this holds for
					// DigitsRange too; the parsers give up then instead of trying another form.
					return false;
				}
				Out = Out * 10 + (*P++ - u'0');
			}
			return true;
		}
		// Between Min and Max digits; returns the count read.
		int32 DigitsRange(int32 Min, int32 Max, int32& Out)
		{
			Out = 0;
			int32 Count = 0;
			while (Count < Max && !AtEnd() && FChar::IsDigit(*P))
			{
				Out = Out * 10 + (*P++ - u'0');
				++Count;
			}
			// Stops after Max digits and leaves further ones for the next step to refuse. Too few
			// digits give 0, even though the cursor has moved.
			return Count >= Min ? Count : 0;
		}
		int32 SkipBlanks()
		{
			int32 Count = 0;
			while (!AtEnd() && (*P == u' ' || *P == u'\t'))
			{
				++P;
				++Count;
			}
			return Count;
		}
		std::u16string Letters()
		{
			std::u16string Word;
			while (!AtEnd() && ((*P >= u'a' && *P <= u'z') || (*P >= u'A' && *P <= u'Z')))
			{
				Word += *P++;
			}
			return Word;
		}
	};

	int32 FindName(const std::u16string& Word, const TCHAR* const* Names, int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// Ignores case, so "NOV" and "nov" both match.
			if (FCString::Stricmp(Word.c_str(), Names[Index]) == 0)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	bool IsDayName(const std::u16string& Word)
	{
		return FindName(Word, ShortDayNames, 7) != INDEX_NONE || FindName(Word, LongDayNames, 7) != INDEX_NONE;
	}

	// "hh:mm:ss"
	bool ParseClock(FCursor& C, int32& H, int32& M, int32& S)
	{
		// Checks the shape only; an hour of 99 gets through here and is refused by Validate later.
		return C.Digits(2, H) && C.Accept(u':') && C.Digits(2, M) && C.Accept(u':') && C.Digits(2, S);
	}

	bool ParseGmtZone(FCursor& C)
	{
		const std::u16string Zone = C.Letters();
		return FCString::Stricmp(Zone.c_str(), u"GMT") == 0 || FCString::Stricmp(Zone.c_str(), u"UTC") == 0 ||
			FCString::Stricmp(Zone.c_str(), u"UT") == 0;
	}

	bool MakeUtc(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, FDateTime& Out)
	{
		// Needed because the constructor turns invalid fields into tick 0 without telling the
		// caller.
		if (!FDateTime::Validate(Year, Month, Day, Hour, Minute, Second, 0))
		{
			return false;
		}
		Out = FDateTime(Year, Month, Day, Hour, Minute, Second);
		return true;
	}
}

// ---------------------------------------------------------------------------------------------
// FTimespan

FTimespan::FTimespan(int32 Hours, int32 Minutes, int32 Seconds)
	: Ticks(Hours * ETimespan::TicksPerHour + Minutes * ETimespan::TicksPerMinute + Seconds * ETimespan::TicksPerSecond)
{
}

FTimespan::FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds)
	: FTimespan(Days, Hours, Minutes, Seconds, 0)
{
}

// A fraction smaller than a tick is cut off: 250 nanoseconds add 2 ticks.
FTimespan::FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds, int32 FractionNano)
	: Ticks(Days * ETimespan::TicksPerDay + Hours * ETimespan::TicksPerHour + Minutes * ETimespan::TicksPerMinute +
			Seconds * ETimespan::TicksPerSecond + FractionNano / ETimespan::NanosecondsPerTick)
{
}

namespace
{
	FTimespan SpanFrom(double Value, double TicksPerUnit)
	{
		// Rounds to the nearest tick; 1.5 seconds give 15000000.
		const double Ticks = std::round(Value * TicksPerUnit);
		// The limit is 2^63. Converting a double outside the int64 range is undefined, so such
		// values are clamped. The negated test is also true for NaN, which therefore becomes
		// MaxValue.
		if (!(Ticks < 9.2233720368547758e18))
		{
			return FTimespan::MaxValue();
		}
		if (!(Ticks > -9.2233720368547758e18))
		{
			return FTimespan::MinValue();
		}
		return FTimespan(static_cast<int64>(Ticks));
	}
}

FTimespan FTimespan::FromDays(double Days) { return SpanFrom(Days, ETimespan::TicksPerDay); }
FTimespan FTimespan::FromHours(double Hours) { return SpanFrom(Hours, ETimespan::TicksPerHour); }
FTimespan FTimespan::FromMinutes(double Minutes) { return SpanFrom(Minutes, ETimespan::TicksPerMinute); }
FTimespan FTimespan::FromSeconds(double Seconds) { return SpanFrom(Seconds, ETimespan::TicksPerSecond); }
FTimespan FTimespan::FromMilliseconds(double Milliseconds) { return SpanFrom(Milliseconds, ETimespan::TicksPerMillisecond); }
FTimespan FTimespan::FromMicroseconds(double Microseconds) { return SpanFrom(Microseconds, ETimespan::TicksPerMicrosecond); }

FString FTimespan::ToString() const
{
	// The day part appears only when it is not zero: minus 90 minutes prints as "-01:30:00.000".
	return ToString(GetDays() == 0 ? TEXT("%n%h:%m:%s.%f") : TEXT("%n%d.%h:%m:%s.%f"));
}

FString FTimespan::ToString(const TCHAR* Format) const
{
	std::u16string Out;
	const bool bNegative = Ticks < 0;
	// The magnitude, computed without overflowing on MinValue.
	const uint64 Magnitude = bNegative ? 0 - static_cast<uint64>(Ticks) : static_cast<uint64>(Ticks);
	const uint64 Days = Magnitude / ETimespan::TicksPerDay;
	const uint64 Hours = (Magnitude / ETimespan::TicksPerHour) % 24;
	const uint64 Minutes = (Magnitude / ETimespan::TicksPerMinute) % 60;
	const uint64 Seconds = (Magnitude / ETimespan::TicksPerSecond) % 60;
	// Ticks left over within the current second; %f and %u cut them to milliseconds and
	// microseconds without rounding.
	const uint64 Fraction = Magnitude % ETimespan::TicksPerSecond;
	for (const TCHAR* P = Format ? Format : TEXT(""); *P; ++P)
	{
		// A '%' at the very end has no code after it and is copied as it is.
		if (*P != u'%' || P[1] == 0)
		{
			Out += *P;
			continue;
		}
		switch (*++P)
		{
		case u'n': if (bNegative) Out += u'-'; break;
		case u'N': Out += bNegative ? u'-' : u'+'; break;
		case u'd': AppendPadded(Out, static_cast<int64>(Days), 1); break;
		case u'D': AppendPadded(Out, static_cast<int64>(Days), 8); break;
		case u'h': AppendPadded(Out, static_cast<int64>(Hours), 2); break;
		case u'm': AppendPadded(Out, static_cast<int64>(Minutes), 2); break;
		case u's': AppendPadded(Out, static_cast<int64>(Seconds), 2); break;
		case u'f': AppendPadded(Out, static_cast<int64>(Fraction / ETimespan::TicksPerMillisecond), 3); break;
		case u'u': AppendPadded(Out, static_cast<int64>(Fraction / ETimespan::TicksPerMicrosecond), 6); break;
		// An unknown code prints its letter without the '%', which also makes "%%" print one '%'.
		default: Out += *P; break;
		}
	}
	return FString(std::move(Out));
}

// ---------------------------------------------------------------------------------------------
// FDateTime

FDateTime::FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
	// Invalid fields give tick 0, which is 0001-01-01. Callers that must tell the two apart call
	// Validate first.
	if (!Validate(Year, Month, Day, Hour, Minute, Second, Millisecond))
	{
		Ticks = 0;
		return;
	}
	const int64 Days = DaysFromCivil(Year, Month, Day) - DaysTo0001;
	Ticks = Days * ETimespan::TicksPerDay + Hour * ETimespan::TicksPerHour + Minute * ETimespan::TicksPerMinute +
		Second * ETimespan::TicksPerSecond + Millisecond * ETimespan::TicksPerMillisecond;
}

FDateTime FDateTime::UtcNow()
{
	return FClock::GetUtcNow();
}

// The result is the UTC ticks shifted by the local offset and carries no mark of it, so
// ToUnixTimestamp on it is off by that offset.
FDateTime FDateTime::Now()
{
	const FDateTime Utc = UtcNow();
	const std::time_t Unix = static_cast<std::time_t>(Utc.ToUnixTimestamp());
	std::tm Local{};
	if (::localtime_r(&Unix, &Local) == nullptr)
	{
		return Utc;
	}
	// tm_gmtoff is in seconds east of UTC and includes daylight saving for that moment.
	return Utc + FTimespan(static_cast<int64>(Local.tm_gmtoff) * ETimespan::TicksPerSecond);
}

bool FDateTime::IsLeapYear(int32 Year)
{
	// 2000 is a leap year and 1900 is not.
	return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0);
}

int32 FDateTime::DaysInMonth(int32 Year, int32 Month)
{
	static const int32 Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	if (Month < 1 || Month > 12)
	{
		// The zero makes Validate refuse any day when the month is out of range.
		return 0;
	}
	return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

int32 FDateTime::DaysInYear(int32 Year)
{
	return IsLeapYear(Year) ? 366 : 365;
}

// Seconds stop at 59, so a leap second written as 60 is invalid, and both parsers refuse it as
// well.
bool FDateTime::Validate(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
	return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= DaysInMonth(Year, Month) &&
		Hour >= 0 && Hour <= 23 && Minute >= 0 && Minute <= 59 && Second >= 0 && Second <= 59 && Millisecond >= 0 &&
		Millisecond <= 999;
}

FDateTime FDateTime::FromUnixTimestamp(int64 UnixTime)
{
	return FDateTime(UnixEpochTicks + UnixTime * ETimespan::TicksPerSecond);
}

int64 FDateTime::ToUnixTimestamp() const
{
	// Half a second before 1970 Delta is -5000000, and the negative branch gives -(14999999 /
	// 10000000) = -1, where plain division would give 0.
	const int64 Delta = Ticks - UnixEpochTicks;
	// Whole seconds, rounding towards the past.
	return Delta >= 0 ? Delta / ETimespan::TicksPerSecond : -((-Delta + ETimespan::TicksPerSecond - 1) / ETimespan::TicksPerSecond);
}

void FDateTime::GetDate(int32& OutYear, int32& OutMonth, int32& OutDay) const
{
	CivilFromDays(Ticks / ETimespan::TicksPerDay + DaysTo0001, OutYear, OutMonth, OutDay);
}

int32 FDateTime::GetYear() const
{
	int32 Y, M, D;
	GetDate(Y, M, D);
	return Y;
}

int32 FDateTime::GetMonth() const
{
	int32 Y, M, D;
	GetDate(Y, M, D);
	return M;
}

int32 FDateTime::GetDay() const
{
	int32 Y, M, D;
	GetDate(Y, M, D);
	return D;
}

int32 FDateTime::GetDayOfYear() const
{
	int32 Y, M, D;
	GetDate(Y, M, D);
	// The difference is 0 on January 1, hence the + 1.
	return static_cast<int32>(DaysFromCivil(Y, M, D) - DaysFromCivil(Y, 1, 1)) + 1;
}

EDayOfWeek FDateTime::GetDayOfWeek() const
{
	// 0001-01-01 was a Monday.
	return static_cast<EDayOfWeek>((Ticks / ETimespan::TicksPerDay) % 7);
}

int32 FDateTime::GetHour12() const
{
	// Hours 0 and 12 both show as 12, and 13 shows as 1.
	const int32 Hour = GetHour() % 12;
	return Hour == 0 ? 12 : Hour;
}

FString FDateTime::ToIso8601() const
{
	// %S is seconds and %s milliseconds. The Z is fixed text, so the value must already be UTC;
	// the GMT in ToHttpDate has the same condition.
	return ToString(TEXT("%Y-%m-%dT%H:%M:%S.%sZ"));
}

FString FDateTime::ToHttpDate() const
{
	return ToString(TEXT("%a, %d %b %Y %H:%M:%S GMT"));
}

FString FDateTime::ToString() const
{
	return ToString(TEXT("%Y.%m.%d-%H.%M.%S"));
}

FString FDateTime::ToString(const TCHAR* Format) const
{
	std::u16string Out;
	int32 Year, Month, Day;
	GetDate(Year, Month, Day);
	const int32 DayOfWeek = static_cast<int32>(GetDayOfWeek());
	for (const TCHAR* P = Format ? Format : TEXT(""); *P; ++P)
	{
		if (*P != u'%' || P[1] == 0)
		{
			Out += *P;
			continue;
		}
		switch (*++P)
		{
		case u'a': Out += ShortDayNames[DayOfWeek]; break;
		case u'A': Out += LongDayNames[DayOfWeek]; break;
		// Converts to a week that starts with Sunday as 0: Monday, stored as 0, prints 1, and
		// Sunday, stored as 6, prints 0.
		case u'w': AppendPadded(Out, (DayOfWeek + 1) % 7, 1); break;
		case u'b': Out += ShortMonthNames[Month - 1]; break;
		case u'B': Out += LongMonthNames[Month - 1]; break;
		case u'y': AppendPadded(Out, Year % 100, 2); break;
		case u'Y': AppendPadded(Out, Year, 4); break;
		case u'm': AppendPadded(Out, Month, 2); break;
		case u'd': AppendPadded(Out, Day, 2); break;
		case u'e': AppendPadded(Out, Day, 1); break;
		case u'j': AppendPadded(Out, GetDayOfYear(), 3); break;
		case u'H': AppendPadded(Out, GetHour(), 2); break;
		case u'h': AppendPadded(Out, GetHour12(), 2); break;
		case u'l': AppendPadded(Out, GetHour12(), 1); break;
		case u'M': AppendPadded(Out, GetMinute(), 2); break;
		case u'S': AppendPadded(Out, GetSecond(), 2); break;
		case u's': AppendPadded(Out, GetMillisecond(), 3); break;
		case u'p': Out += GetHour() < 12 ? u"AM" : u"PM"; break;
		default: Out += *P; break;
		}
	}
	return FString(std::move(Out));
}

// Accepts a date alone or with a time, where the seconds, fraction and zone are optional. A time
// without a zone is taken as UTC. Null and any trailing text fail.
bool FDateTime::ParseIso8601(const TCHAR* DateTimeString, FDateTime& OutDateTime)
{
	if (DateTimeString == nullptr)
	{
		return false;
	}
	FCursor C{DateTimeString, DateTimeString + FCString::Strlen(DateTimeString)};
	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
	int64 FractionTicks = 0;
	int64 OffsetMinutes = 0;
	if (!C.Digits(4, Year) || !C.Accept(u'-') || !C.Digits(2, Month) || !C.Accept(u'-') || !C.Digits(2, Day))
	{
		return false;
	}
	if (C.Accept(u'T') || C.Accept(u't') || C.Accept(u' '))
	{
		if (!C.Digits(2, Hour) || !C.Accept(u':') || !C.Digits(2, Minute))
		{
			return false;
		}
		if (C.Accept(u':'))
		{
			if (!C.Digits(2, Second))
			{
				return false;
			}
			if (C.Accept(u'.') || C.Accept(u','))
			{
				// Digits beyond the tick (seventh) are dropped.
				int32 Count = 0;
				int64 Scale = ETimespan::TicksPerSecond;
				while (!C.AtEnd() && FChar::IsDigit(C.Peek()))
				{
					const int32 Digit = *C.P++ - u'0';
					if (Count < 7)
					{
						// Scale is the worth of the current digit in ticks. ".25" adds 2 * 1000000
						// and 5 * 100000, which is 2500000 ticks or a quarter of a second.
						Scale /= 10;
						FractionTicks += Digit * Scale;
					}
					++Count;
				}
				// A '.' or ',' must be followed by at least one digit.
				if (Count == 0)
				{
					return false;
				}
			}
		}
		if (C.Accept(u'Z') || C.Accept(u'z'))
		{
		}
		else if (C.Peek() == u'+' || C.Peek() == u'-')
		{
			const bool bNegative = *C.P++ == u'-';
			int32 OffsetHours = 0, OffsetMins = 0;
			if (!C.Digits(2, OffsetHours))
			{
				return false;
			}
			// The offset may be written +02:00, +0200 or +02; in the last form the minutes stay 0.
			if (C.Accept(u':'))
			{
				if (!C.Digits(2, OffsetMins))
				{
					return false;
				}
			}
			else if (!C.AtEnd() && !C.Digits(2, OffsetMins))
			{
				return false;
			}
			if (OffsetHours > 23 || OffsetMins > 59)
			{
				return false;
			}
			OffsetMinutes = (OffsetHours * 60 + OffsetMins) * (bNegative ? -1 : 1);
		}
	}
	if (!C.AtEnd() || !Validate(Year, Month, Day, Hour, Minute, Second, 0))
	{
		return false;
	}
	const int64 LocalTicks = FDateTime(Year, Month, Day, Hour, Minute, Second).GetTicks() + FractionTicks;
	// The text gives local time, so the offset is subtracted: 12:00+02:00 becomes 10:00 UTC.
	const int64 UtcTicks = LocalTicks - OffsetMinutes * ETimespan::TicksPerMinute;
	// Valid fields can still leave the supported range once the offset is applied.
	if (UtcTicks < MinValue().GetTicks() || UtcTicks > MaxValue().GetTicks())
	{
		return false;
	}
	OutDateTime = FDateTime(UtcTicks);
	return true;
}

// Tells three date layouts apart by what follows the day name: a comma or not, and after the comma
// a '-' behind the day or not. The day name must be a known one but is not compared with the date.
bool FDateTime::ParseHttpDate(const FString& HttpDate, FDateTime& OutDateTime)
{
	const FString Trimmed = HttpDate.TrimStartAndEnd();
	// The cursor points into Trimmed, which must stay alive and unchanged while C is used.
	FCursor C{*Trimmed, *Trimmed + Trimmed.Len()};
	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;

	if (!IsDayName(C.Letters()))
	{
		return false;
	}
	if (C.Accept(u','))
	{
		C.SkipBlanks();
		if (C.DigitsRange(1, 2, Day) == 0)
		{
			return false;
		}
		if (C.Accept(u'-'))
		{
			// RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
			Month = FindName(C.Letters(), ShortMonthNames, 12) + 1;
			if (Month == 0 || !C.Accept(u'-'))
			{
				return false;
			}
			const int32 YearDigits = C.DigitsRange(2, 4, Year);
			if (YearDigits == 2)
			{
				// A two-digit year more than 50 years ahead is the latest past year with those digits.
				const int32 CurrentYear = UtcNow().GetYear();
				// With a current year of 2024, "94" becomes 2094, which is past 2074 and so turns
				// into 1994, while "30" stays 2030.
				Year += CurrentYear / 100 * 100;
				if (Year > CurrentYear + 50)
				{
					Year -= 100;
				}
			}
			else if (YearDigits != 4)
			{
				// DigitsRange accepts three digits as well, and they are refused here.
				return false;
			}
		}
		else
		{
			// RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
			if (C.SkipBlanks() == 0)
			{
				return false;
			}
			// FindName gives -1 for an unknown month, so adding 1 makes 0 the failure value and 1
			// to 12 the real months.
			Month = FindName(C.Letters(), ShortMonthNames, 12) + 1;
			if (Month == 0 || C.SkipBlanks() == 0 || !C.Digits(4, Year))
			{
				return false;
			}
		}
		if (C.SkipBlanks() == 0 || !ParseClock(C, Hour, Minute, Second) || C.SkipBlanks() == 0 || !ParseGmtZone(C))
		{
			return false;
		}
	}
	else
	{
		// asctime: "Sun Nov  6 08:49:37 1994"
		if (C.SkipBlanks() == 0)
		{
			return false;
		}
		Month = FindName(C.Letters(), ShortMonthNames, 12) + 1;
		// SkipBlanks takes any number of blanks, which covers the two before a one-digit day. This
		// layout has no zone and is read as UTC.
		if (Month == 0 || C.SkipBlanks() == 0 || C.DigitsRange(1, 2, Day) == 0 || C.SkipBlanks() == 0 ||
			!ParseClock(C, Hour, Minute, Second) || C.SkipBlanks() == 0 || !C.Digits(4, Year))
		{
			return false;
		}
	}
	if (!C.AtEnd())
	{
		return false;
	}
	// Field ranges are checked only here, so a well-formed text such as 31 Feb fails at this point
	// with OutDateTime unchanged.
	return MakeUtc(Year, Month, Day, Hour, Minute, Second, OutDateTime);
}
