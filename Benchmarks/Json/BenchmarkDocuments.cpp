/*
 * Builds two JSON texts from a pseudo-random sequence with a fixed seed, so a build produces the
 * same bytes in each run. The two Make functions write the outer object and keep adding offers or
 * friends until the text is long enough. Those helpers draw values from one FRandom and write them
 * through one FEmitter, which appends to a single string and places the commas. Each draw moves
 * the shared sequence on, so adding, removing or reordering a draw, or changing the length of a
 * word table, alters what follows it and makes timings hard to compare with earlier ones.
 */
#include "BenchmarkDocuments.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace KovoBench
{
namespace
{
// splitmix64: small, fast and the same everywhere.
class FRandom
{
public:
	explicit FRandom(uint64_t Seed) : State(Seed) {}

	uint64_t Next()
	{
		// State advances by a fixed odd step and wraps modulo 2^64, which is well defined for
		// unsigned integers. The lines after it only mix a copy, so the sequence depends on the
		// seed alone.
		uint64_t Z = (State += UINT64_C(0x9E3779B97F4A7C15));
		Z = (Z ^ (Z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
		Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
		return Z ^ (Z >> 31);
	}
	// 0 .. Bound-1
	uint64_t Below(uint64_t Bound) { return Next() % Bound; }
	// Below(100) yields 0 to 99, so 70 is true for 70 of the 100 values, 0 is never true and 100
	// always is.
	bool Chance(int Percent) { return Below(100) < static_cast<uint64_t>(Percent); }
	// N is deduced from the array, so a table can grow without a count to maintain. T may itself
	// be an array, as with the pairs in Currencies.
	template <typename T, size_t N>
	const T& Pick(const T (&Items)[N])
	{
		return Items[Below(N)];
	}

private:
	uint64_t State;
};

// Words are already JSON string content: escapes are written as they travel.
const char* const AsciiWords[] = {"river", "lantern", "copper", "meadow", "harbor", "falcon", "ember", "quartz", "willow",
	"summit", "orbit", "cobalt", "maple", "tundra", "beacon", "canyon", "delta", "glacier", "prairie", "saffron", "timber",
	"velvet", "zephyr", "aurora", "basalt", "cedar", "dune", "fjord", "grove", "harvest", "island", "jade", "kelp",
	"lagoon", "mesa", "nectar", "oasis", "pebble", "quill", "reef", "sierra", "thistle", "umber", "violet"};
// These go out as raw UTF-8 bytes, so this source file has to stay UTF-8.
const char* const NonAsciiWords[] = {"Café", "Größe", "Ärger", "naïve", "Привет", "мир", "日本語", "東京", "한국어",
	"Ελληνικά", "Łódź", "Ñandú", "Smørrebrød", "Zürich", "🎮", "🚀✨", "Straße", "çà", "İstanbul", "ąęść"};
const char* const EscapedWords[] = {R"(\"Deluxe\")", R"(C:\\Games\\Vostrel)", R"(line\nbreak)", R"(\ttabbed)",
	R"(caf\u00e9)", R"(\u65e5\u672c)", R"(rocket \ud83d\ude80)", R"(a\/b)", R"(bell\u0007)", R"(end\r\n)",
	R"(\b\f)", R"(50\u0025 off)"};
const char* const OfferTypes[] = {"GAME", "ADDON", "BUNDLE", "CURRENCY", "PASS", "COSMETIC"};
const char* const ImageTypes[] = {"Thumbnail", "Wide", "Tall", "Redeem_340x440", "Screenshot"};
// Code and symbol share a row so that one draw picks a matching pair.
const char* const Currencies[][2] = {{"EUR", "€"}, {"USD", "$"}, {"GBP", "£"}, {"JPY", "¥"}, {"PLN", "zł"}};
const char* const FriendStatuses[] = {"ACCEPTED", "PENDING", "SUGGESTED"};
const char* const Platforms[] = {"WIN", "MAC", "LNX", "AND", "IOS"};

// Writes JSON text with the commas in their places.
class FEmitter
{
public:
	std::string Out;

	void BeginObject() { Open('{'); }
	void EndObject() { Close('}'); }
	void BeginArray() { Open('['); }
	void EndArray() { Close(']'); }

	// The comma goes before the key; bAfterKey then stops the value that follows from adding
	// another. Name is written without escaping.
	void Key(const char* Name)
	{
		Separate();
		Out += '"';
		Out += Name;
		Out += "\":";
		bAfterKey = true;
	}
	// Content is JSON string content (escapes already in place).
	void String(const std::string& Content)
	{
		Separate();
		Out += '"';
		Out += Content;
		Out += '"';
	}
	// For text that takes no quotes: numbers, true, false and null.
	void Raw(const char* Text)
	{
		Separate();
		Out += Text;
	}
	// The format attribute lets the compiler check the arguments. The implicit this counts as the
	// first parameter, hence 2 for Format and 3 for the values.
	void Number(const char* Format, ...) __attribute__((format(printf, 2, 3)))
	{
		// Text beyond 63 characters would be cut off, which is ample for the number formats used
		// here.
		char Buffer[64];
		va_list Args;
		va_start(Args, Format);
		std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
		va_end(Args);
		Raw(Buffer);
	}

private:
	void Open(char C)
	{
		// Separate must run before the push, because the comma belongs to the enclosing level and
		// not to the new one.
		Separate();
		Out += C;
		First.push_back(true);
	}
	void Close(char C)
	{
		// No separator is needed here: Open already marked the parent as non-empty, so the next
		// sibling gets its comma.
		First.pop_back();
		Out += C;
	}
	// Traced for {"a":1,"b":2}: key a finds First.back() true, writes no comma and sets it to
	// false; the value 1 only clears bAfterKey; key b finds false and writes the comma. At the top
	// level First is empty and nothing is written.
	void Separate()
	{
		if (bAfterKey)
		{
			bAfterKey = false;
			return;
		}
		if (!First.empty())
		{
			if (!First.back())
			{
				Out += ',';
			}
			First.back() = false;
		}
	}

	// One entry per open object or array, true until something is written in it. Begin and End
	// calls must therefore balance, since Close pops without a check.
	std::vector<bool> First;
	bool bAfterKey = false;
};

std::string Hex(FRandom& Random, int Digits)
{
	static const char Alphabet[] = "0123456789abcdef";
	std::string Text;
	Text.reserve(static_cast<size_t>(Digits));
	for (int Index = 0; Index < Digits; ++Index)
	{
		Text += Alphabet[Random.Below(16)];
	}
	return Text;
}

std::string Words(FRandom& Random, int Count)
{
	std::string Text;
	for (int Index = 0; Index < Count; ++Index)
	{
		if (Index > 0)
		{
			Text += ' ';
		}
		// Of the ten values, 0 to 6 pick an ASCII word, 7 and 8 a non-ASCII one and 9 an escaped
		// one. A Count of 0 gives an empty string.
		const uint64_t Kind = Random.Below(10);
		Text += Kind < 7 ? Random.Pick(AsciiWords) : Kind < 9 ? Random.Pick(NonAsciiWords) : Random.Pick(EscapedWords);
	}
	return Text;
}

std::string Date(FRandom& Random)
{
	char Buffer[40];
	// Years run from 2018 to 2025. Days stop at 28 so that the date exists in every month.
	std::snprintf(Buffer, sizeof(Buffer), "20%02d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(18 + Random.Below(8)),
		static_cast<int>(1 + Random.Below(12)), static_cast<int>(1 + Random.Below(28)), static_cast<int>(Random.Below(24)),
		static_cast<int>(Random.Below(60)), static_cast<int>(Random.Below(60)), static_cast<int>(Random.Below(1000)));
	return Buffer;
}

// A number of any kind the backend sends.
void AnyNumber(FEmitter& Json, FRandom& Random)
{
	switch (Random.Below(8))
	{
	case 0:
		Json.Number("%d", static_cast<int>(Random.Below(100)));
		break;
	case 1:
		// The sign is part of the format because the draw is unsigned; a draw of 0 gives "-0".
		Json.Number("-%" PRIu64, Random.Below(1000000));
		break;
	case 2:
		// The largest result is 9000999999999999999, which still fits a signed 64-bit integer.
		Json.Number("%" PRIu64, UINT64_C(1000000000000000) + Random.Below(UINT64_C(9000000000000000000)));
		break;
	case 3:
		// Starts at 2^63, one above the largest signed 64-bit value, and ends at 2^64 - 2, so a
		// reader that knows only int64 cannot hold it.
		Json.Number("%" PRIu64, UINT64_C(9223372036854775808) + Random.Below(UINT64_C(9223372036854775807)));
		break;
	case 4:
		Json.Number("%.2f", static_cast<double>(Random.Below(100000)) / 100.0);
		break;
	case 5:
		// A draw of 123456 becomes 1.235e+22, beyond any 64-bit integer.
		Json.Number("%.3e", static_cast<double>(Random.Below(1000000)) * 1e17);
		break;
	case 6:
		// Values from 1.0E-300 to 9.9E-299, close to the lower end of double but still normal
		// numbers, written with a capital E.
		Json.Number("%.1E", static_cast<double>(1 + Random.Below(99)) * 1e-300);
		break;
	default:
		Json.Raw(Random.Chance(50) ? "0" : "-0.0");
		break;
	}
}

// The keys and value kinds here have to agree with FCatalogOffer and its nested records in
// BenchmarkRecords.h; a key renamed on one side no longer reaches its member.
void Offer(FEmitter& Json, FRandom& Random)
{
	Json.BeginObject();
	Json.Key("id");
	Json.String(Hex(Random, 32));
	Json.Key("namespace");
	Json.String(Hex(Random, 16));
	Json.Key("title");
	Json.String(Words(Random, 2 + static_cast<int>(Random.Below(4))));
	Json.Key("description");
	Json.String(Words(Random, 10 + static_cast<int>(Random.Below(30))));
	Json.Key("kind");
	Json.String(Random.Pick(OfferTypes));
	Json.Key("status");
	Json.String("ACTIVE");
	Json.Key("effectiveDate");
	Json.String(Date(Random));
	Json.Key("expiryDate");
	// About seven in ten offers carry null instead of a date, so a reader meets both kinds under
	// one key.
	if (Random.Chance(70))
	{
		Json.Raw("null");
	}
	else
	{
		Json.String(Date(Random));
	}
	Json.Key("redeemOnly");
	Json.Raw(Random.Chance(10) ? "true" : "false");
	Json.Key("rating");
	Json.Number("%.2f", static_cast<double>(Random.Below(500)) / 100.0);
	Json.Key("popularity");
	Json.Number("%.4e", static_cast<double>(1 + Random.Below(1000000)) * 1e-9);

	Json.Key("tags");
	Json.BeginArray();
	// Count is drawn once in the initialiser; drawn in the condition, it would change on each
	// pass.
	for (uint64_t Index = 0, Count = 1 + Random.Below(6); Index < Count; ++Index)
	{
		Json.String(Words(Random, 1));
	}
	Json.EndArray();

	Json.Key("keyImages");
	Json.BeginArray();
	for (uint64_t Index = 0, Count = 1 + Random.Below(4); Index < Count; ++Index)
	{
		Json.BeginObject();
		Json.Key("type");
		Json.String(Random.Pick(ImageTypes));
		Json.Key("url");
		// In the document each slash stands as \/, a legal JSON escape that the parser has to
		// undo.
		Json.String("https:\\/\\/cdn.example.net\\/img\\/" + Hex(Random, 24) + ".png");
		Json.Key("width");
		Json.Number("%d", static_cast<int>(64 + Random.Below(2000)));
		Json.Key("height");
		Json.Number("%d", static_cast<int>(64 + Random.Below(2000)));
		Json.Key("md5");
		Json.String(Hex(Random, 32));
		Json.Key("size");
		Json.Number("%" PRIu64, Random.Below(50000000));
		Json.Key("uploadedDate");
		Json.String(Date(Random));
		Json.EndObject();
	}
	Json.EndArray();

	Json.Key("seller");
	Json.BeginObject();
	Json.Key("id");
	Json.String(Hex(Random, 12));
	Json.Key("name");
	Json.String(Words(Random, 2));
	Json.EndObject();

	const auto& Currency = Random.Pick(Currencies);
	// The price is in hundredths, 99 to 10098. With 1999, basePrice below is 19.99, in line with
	// the exponent of -2.
	const uint64_t Original = 99 + Random.Below(10000);
	Json.Key("price");
	Json.BeginObject();
	Json.Key("currencyCode");
	Json.String(Currency[0]);
	Json.Key("currencySymbol");
	Json.String(Currency[1]);
	Json.Key("listPrice");
	Json.Number("%" PRIu64, Original);
	Json.Key("salePrice");
	// Below(Original) is at most Original - 1, so the sale price lies between 1 and the list price
	// and the unsigned subtraction cannot wrap.
	Json.Number("%" PRIu64, Original - Random.Below(Original));
	Json.Key("couponDiscount");
	Json.Raw("0");
	Json.Key("basePrice");
	Json.Number("%.2f", static_cast<double>(Original) / 100.0);
	Json.Key("taxRate");
	Json.Number("%.4f", static_cast<double>(Random.Below(2500)) / 10000.0);
	Json.Key("exponent");
	Json.Raw("-2");
	Json.Key("exchangeRate");
	Json.Number("%.9g", 0.5 + static_cast<double>(Random.Below(1000000)) / 1000000.0);
	Json.EndObject();

	Json.Key("items");
	Json.BeginArray();
	for (uint64_t Index = 0, Count = 1 + Random.Below(3); Index < Count; ++Index)
	{
		Json.BeginObject();
		Json.Key("id");
		Json.String(Hex(Random, 32));
		Json.Key("entitlementName");
		Json.String(Words(Random, 2));
		Json.Key("quantity");
		Json.Number("%d", static_cast<int>(1 + Random.Below(5)));
		Json.Key("serial");
		Json.Number("%" PRIu64, UINT64_C(9223372036854775808) + Random.Below(UINT64_C(9223372036854775807)));
		Json.Key("oldId");
		// From -1000000000 to -9000999999999, so most values need 64 bits.
		Json.Number("-%" PRIu64, UINT64_C(1000000000) + Random.Below(UINT64_C(9000000000000)));
		Json.EndObject();
	}
	Json.EndArray();

	Json.Key("customAttributes");
	Json.BeginObject();
	for (uint64_t Index = 0, Count = 2 + Random.Below(5); Index < Count; ++Index)
	{
		// The index keeps the keys of one object distinct even if the same word is drawn twice, as
		// in "river.0" and "river.1".
		const std::string Name = std::string(Random.Pick(AsciiWords)) + "." + std::to_string(Index);
		Json.Key(Name.c_str());
		Json.String(Words(Random, 1 + static_cast<int>(Random.Below(3))));
	}
	Json.EndObject();

	Json.Key("categories");
	Json.BeginArray();
	for (uint64_t Index = 0, Count = 1 + Random.Below(3); Index < Count; ++Index)
	{
		Json.BeginObject();
		Json.Key("path");
		Json.String(std::string("games\\/") + Random.Pick(AsciiWords));
		Json.EndObject();
	}
	Json.EndArray();

	Json.Key("metrics");
	Json.BeginArray();
	for (uint64_t Index = 0, Count = 2 + Random.Below(6); Index < Count; ++Index)
	{
		AnyNumber(Json, Random);
	}
	Json.EndArray();
	Json.EndObject();
}

void Friend(FEmitter& Json, FRandom& Random, bool bFull)
{
	Json.BeginObject();
	Json.Key("accountId");
	Json.String(Hex(Random, 32));
	Json.Key("created");
	Json.String(Date(Random));
	if (bFull)
	{
		Json.Key("status");
		Json.String(Random.Pick(FriendStatuses));
		Json.Key("direction");
		Json.String(Random.Chance(50) ? "INBOUND" : "OUTBOUND");
		Json.Key("displayName");
		Json.String(Words(Random, 1 + static_cast<int>(Random.Below(2))));
		Json.Key("alias");
		// A word is drawn only if the chance comes up; otherwise the key is still written, with an
		// empty string.
		Json.String(Random.Chance(30) ? Words(Random, 1) : std::string());
		Json.Key("note");
		Json.String(Random.Chance(20) ? Words(Random, 3 + static_cast<int>(Random.Below(8))) : std::string());
		Json.Key("favorite");
		Json.Raw(Random.Chance(15) ? "true" : "false");
		Json.Key("mutual");
		Json.Number("%d", static_cast<int>(Random.Below(200)));
		Json.Key("score");
		AnyNumber(Json, Random);
		Json.Key("groups");
		Json.BeginArray();
		// Count can be 0 here, so empty arrays occur as well.
		for (uint64_t Index = 0, Count = Random.Below(4); Index < Count; ++Index)
		{
			Json.String(Words(Random, 1));
		}
		Json.EndArray();
		Json.Key("presence");
		Json.BeginObject();
		Json.Key("online");
		Json.Raw(Random.Chance(40) ? "true" : "false");
		Json.Key("platform");
		Json.String(Random.Pick(Platforms));
		Json.Key("lastOnline");
		Json.String(Date(Random));
		Json.Key("status");
		Json.String(Words(Random, 2 + static_cast<int>(Random.Below(4))));
		Json.EndObject();
	}
	Json.EndObject();
}
} // namespace

std::string MakeCatalogDocument(size_t MinBytes)
{
	FRandom Random(UINT64_C(0x6B6F766F2D636174));
	FEmitter Json;
	// The extra room is for the last offer, which may run past MinBytes, and for the closing part;
	// it spares the string most regrowth.
	Json.Out.reserve(MinBytes + 8192);
	Json.BeginObject();
	Json.Key("revision");
	Json.Raw("4711");
	Json.Key("generated");
	Json.String(Date(Random));
	Json.Key("elements");
	Json.BeginArray();
	int Count = 0;
	// The length is tested between offers, so the last one is complete and the text may exceed
	// MinBytes. With MinBytes 0 the header alone satisfies the test and the array stays empty.
	while (Json.Out.size() < MinBytes)
	{
		Offer(Json, Random);
		++Count;
	}
	Json.EndArray();
	Json.Key("paging");
	Json.BeginObject();
	Json.Key("start");
	Json.Raw("0");
	Json.Key("count");
	// Paging follows the array because the number of offers is known only once the loop has ended.
	Json.Number("%d", Count);
	Json.Key("total");
	Json.Number("%d", Count);
	Json.EndObject();
	Json.EndObject();
	// A member is not moved implicitly on return; without std::move the whole text would be
	// copied.
	return std::move(Json.Out);
}

std::string MakeFriendsDocument(size_t MinBytes)
{
	FRandom Random(UINT64_C(0x6B6F766F2D667269));
	FEmitter Json;
	Json.Out.reserve(MinBytes + 8192);
	Json.BeginObject();
	// Most of the answer is the friends list; the other lists are a tenth of it each.
	const char* const Lists[] = {"friends", "incoming", "outgoing", "suggested"};
	for (const char* List : Lists)
	{
		const size_t Share = List == Lists[0] ? MinBytes * 7 / 10 : MinBytes / 10;
		// The share counts from the current length, so a list that overshoots does not shorten the
		// next. For MinBytes 100000 the friends list gets at least 70000 bytes and each of the
		// other three at least 10000.
		const size_t Until = Json.Out.size() + Share;
		Json.Key(List);
		Json.BeginArray();
		while (Json.Out.size() < Until)
		{
			Friend(Json, Random, true);
		}
		Json.EndArray();
	}
	Json.Key("blocklist");
	Json.BeginArray();
	while (Json.Out.size() < MinBytes)
	{
		Friend(Json, Random, false);
	}
	Json.EndArray();
	Json.Key("settings");
	Json.BeginObject();
	Json.Key("invitePolicy");
	Json.String("public");
	Json.Key("shareMutuals");
	Json.String("ALL");
	Json.EndObject();
	Json.Key("limits");
	Json.BeginObject();
	Json.Key("incoming");
	Json.Raw("false");
	Json.Key("outgoing");
	Json.Raw("false");
	Json.Key("accepted");
	Json.Raw("false");
	Json.EndObject();
	Json.EndObject();
	return std::move(Json.Out);
}
} // namespace KovoBench
