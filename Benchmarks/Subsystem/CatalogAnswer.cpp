/*
 * Writes a catalogue answer as JSON text, offer by offer, until a count or a size is reached. One
 * writer appends everything to a single string and draws its values from one generator with a
 * fixed seed. Since all parts share that generator, adding, removing or moving a draw changes the
 * values after it. Nothing checks the JSON, so the callers of the small writers keep commas and
 * brackets right.
 */
#include "CatalogAnswer.h"

#include <algorithm>
#include <cstdio>

namespace KovoBench
{
namespace
{
// These are already in JSON form and are copied unescaped: some carry escapes, others raw UTF-8
// bytes, so a parser meets both. A new word must be escaped here. The literal split before "e"
// stops the hex escape from taking that letter as another digit.
const char* const Words[] = {"Aurora", "blade", "crimson", "dawn", "ember", "frost", "glade", "harbor", "iron", "jade",
	"Kestrel", "lantern", "meadow", "nebula", "onyx", "pike", "quartz", "raven", "summit", "tide", "\\u00e9clat",
	"Stra\xc3\x9f" "e", "\\\"quoted\\\"", "line\\nbreak", "\xe6\x98\x9f"};

// Field and the helpers built on it end with a comma, as do KeyImages and Categories. The last
// member of an object is therefore written with Key and a bare value, or by CustomAttributes.
struct FAnswerWriter
{
	std::string Out;
	FRandom Random{UINT64_C(0x6B6F766F2D6F6666)};

	void Hex(int Digits)
	{
		Out += '"';
		Out += Random.Hex(Digits);
		Out += '"';
	}
	void Phrase(int Count)
	{
		Out += '"';
		for (int Index = 0; Index < Count; ++Index)
		{
			if (Index > 0)
			{
				Out += ' ';
			}
			Out += Words[Random.Below(sizeof(Words) / sizeof(Words[0]))];
		}
		Out += '"';
	}
	void Date()
	{
		char Buffer[40];
		// Years run from 2018 to 2026, and days stop at 28 so that the date exists in every month.
		// The text takes 26 characters with its quotes, well inside the buffer.
		std::snprintf(Buffer, sizeof(Buffer), "\"20%02d-%02d-%02dT%02d:%02d:%02d.%03dZ\"", static_cast<int>(18 + Random.Below(9)),
			static_cast<int>(1 + Random.Below(12)), static_cast<int>(1 + Random.Below(28)), static_cast<int>(Random.Below(24)),
			static_cast<int>(Random.Below(60)), static_cast<int>(Random.Below(60)), static_cast<int>(Random.Below(1000)));
		Out += Buffer;
	}
	void Int(uint64_t Value) { Out += std::to_string(Value); }
	void Key(const char* Name)
	{
		Out += '"';
		Out += Name;
		Out += "\":";
	}
	// "Name":<what Value writes>, (every field but an object's last).
	template <typename TValue>
	void Field(const char* Name, TValue&& Value)
	{
		Key(Name);
		Value();
		Out += ',';
	}
	// Json goes in as it stands, so a string value must bring its own quotes.
	void RawField(const char* Name, const char* Json)
	{
		Field(Name, [&] { Out += Json; });
	}
	void HexField(const char* Name, int Digits)
	{
		Field(Name, [&] { Hex(Digits); });
	}
	void PhraseField(const char* Name, uint64_t Count)
	{
		Field(Name, [&] { Phrase(static_cast<int>(Count)); });
	}
	void IntField(const char* Name, uint64_t Value)
	{
		Field(Name, [&] { Int(Value); });
	}
	void DateField(const char* Name)
	{
		Field(Name, [&] { Date(); });
	}
	// Count elements that Element writes, comma-separated.
	template <typename TElement>
	void Elements(uint64_t Count, TElement&& Element)
	{
		for (uint64_t Index = 0; Index < Count; ++Index)
		{
			if (Index)
			{
				Out += ',';
			}
			Element(Index);
		}
	}
	void KeyImages()
	{
		Key("keyImages");
		Out += '[';
		Elements(1 + Random.Below(4), [&](uint64_t) {
			Out += '{';
			RawField("type", Random.Below(2) ? "\"Thumbnail\"" : "\"DieselStoreFrontWide\"");
			Field("url", [&] {
				// JSON allows a slash to be escaped, so a reader has to unescape the URL instead
				// of taking the bytes as they are.
				Out += "\"https:\\/\\/cdn.example.net\\/img\\/";
				Out += Random.Hex(24);
				Out += ".png\"";
			});
			IntField("width", 64 + Random.Below(2000));
			IntField("height", 64 + Random.Below(2000));
			IntField("size", Random.Below(5000000));
			DateField("uploadedDate");
			Key("md5");
			Hex(32);
			Out += '}';
		});
		Out += "],";
	}
	void Categories()
	{
		static const char* const Paths[] = {"games", "addons", "addons/cosmetic", "bundles", "currency"};
		Key("categories");
		Out += '[';
		Elements(1 + Random.Below(3), [&](uint64_t) {
			Out += '{';
			Key("path");
			Out += '"';
			Out += Paths[Random.Below(5)];
			Out += "\"}";
		});
		Out += "],";
	}
	void CustomAttributes()
	{
		Key("customAttributes");
		Out += '{';
		// Draws 0 to 3 attributes, so the object may be empty; the index keeps the names distinct.
		Elements(Random.Below(4), [&](uint64_t Index) {
			Out += "\"attr";
			Int(Index);
			Out += "\":{";
			RawField("type", "\"STRING\"");
			Key("value");
			Phrase(2);
			Out += '}';
		});
		// No comma follows, so this has to stay the last member of an item or offer.
		Out += '}';
	}
	// The fields that an offer and its items both begin with.
	void IdAndNamespace()
	{
		HexField("id", 32);
		HexField("namespace", 16);
	}
	void Texts()
	{
		PhraseField("title", 2 + Random.Below(3));
		PhraseField("description", 10 + Random.Below(20));
		PhraseField("longDescription", 30 + Random.Below(40));
		PhraseField("technicalDetails", 5 + Random.Below(10));
	}
	void Item()
	{
		Out += '{';
		IdAndNamespace();
		PhraseField("entitlementName", 2);
		Texts();
		PhraseField("developer", 2);
		DateField("lastModifiedDate");
		KeyImages();
		Categories();
		Key("releaseInfo");
		Out += "[{";
		HexField("appId", 12);
		RawField("compatibleApps", "[]");
		RawField("platform", "[\"Windows\",\"Mac\"]");
		Key("dateAdded");
		Date();
		Out += "}],";
		CustomAttributes();
		Out += '}';
	}
	void Offer()
	{
		Out += '{';
		IdAndNamespace();
		Texts();
		RawField("currencyCode", Random.Below(3) ? "\"USD\"" : "\"EUR\"");
		const uint64_t Price = 99 + Random.Below(10000);
		// The price lies between 1 and basePrice: with a base of 500, a draw of 120 gives 380 and
		// a draw of 0 gives no discount.
		IntField("price", Price - Random.Below(Price));
		IntField("basePrice", Price);
		for (const char* Name : {"recurringPrice", "freeDays", "maxBillingCycles"})
		{
			RawField(Name, "0");
		}
		RawField("vatIncluded", Random.Below(2) ? "true" : "false");
		for (const char* Name : {"lastModifiedDate", "viewableDate", "effectiveDate", "expirationDate"})
		{
			DateField(Name);
		}
		RawField("status", "\"ACTIVE\"");
		KeyImages();
		Categories();
		Key("items");
		Out += '[';
		Elements(1 + Random.Below(2), [&](uint64_t) { Item(); });
		Out += "],";
		CustomAttributes();
		Out += '}';
	}
};

} // namespace

// Both limits are tested before an offer is begun, so the text can pass StopAtBytes by the rest of
// one offer plus the paging tail. The opening takes 13 bytes, so a limit of 13 or less, or a
// MaxOffers of 0, gives an empty list that is still valid JSON.
std::string MakeCatalogAnswer(int32 MaxOffers, size_t StopAtBytes, int32* OutOffers)
{
	FAnswerWriter Text;
	// The cap lets a caller pass a huge StopAtBytes without reserving that much. A limit of 1 MiB
	// reserves 1 MiB plus 64 KiB, which leaves room for the overshoot.
	Text.Out.reserve(std::min<size_t>(StopAtBytes, size_t{8} << 20) + (64u << 10));
	Text.Out += "{\"elements\":[";
	int32 Offers = 0;
	while (Offers < MaxOffers && Text.Out.size() < StopAtBytes)
	{
		if (Offers)
		{
			Text.Out += ',';
		}
		Text.Offer();
		++Offers;
	}
	char Paging[96];
	// Count and total are both the offers written, so the answer reads as one complete page.
	std::snprintf(Paging, sizeof(Paging), "],\"paging\":{\"start\":0,\"count\":%d,\"total\":%d}}", Offers, Offers);
	Text.Out += Paging;
	if (OutOffers)
	{
		*OutOffers = Offers;
	}
	// Out is a member, not a local variable, so without the move the whole text would be copied.
	return std::move(Text.Out);
}

} // namespace KovoBench
