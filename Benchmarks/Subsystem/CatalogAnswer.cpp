#include "CatalogAnswer.h"

#include <algorithm>
#include <cstdio>

namespace KovoBench
{
namespace
{
// xorshift64: the same answer in every run.
struct FRandom
{
	uint64_t State = UINT64_C(0x6B6F766F2D6F6666);
	uint64_t Next()
	{
		State ^= State << 13;
		State ^= State >> 7;
		State ^= State << 17;
		return State;
	}
	uint64_t Below(uint64_t Bound) { return Next() % Bound; }
};

const char* const Words[] = {"Aurora", "blade", "crimson", "dawn", "ember", "frost", "glade", "harbor", "iron", "jade",
	"Kestrel", "lantern", "meadow", "nebula", "onyx", "pike", "quartz", "raven", "summit", "tide", "\\u00e9clat",
	"Stra\xc3\x9f" "e", "\\\"quoted\\\"", "line\\nbreak", "\xe6\x98\x9f"};

struct FAnswerWriter
{
	std::string Out;
	FRandom Random;

	void HexDigits(int Digits)
	{
		static const char Chars[] = "0123456789abcdef";
		for (int Index = 0; Index < Digits; ++Index)
		{
			Out += Chars[Random.Below(16)];
		}
	}
	void Hex(int Digits)
	{
		Out += '"';
		HexDigits(Digits);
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
	void KeyImages()
	{
		Key("keyImages");
		Out += '[';
		for (uint64_t Index = 0, Count = 1 + Random.Below(4); Index < Count; ++Index)
		{
			Out += Index ? ",{" : "{";
			Key("type");
			Out += Random.Below(2) ? "\"Thumbnail\"," : "\"DieselStoreFrontWide\",";
			Key("url");
			Out += "\"https:\\/\\/cdn.example.net\\/img\\/";
			HexDigits(24);
			Out += ".png\",";
			Key("width");
			Int(64 + Random.Below(2000));
			Out += ',';
			Key("height");
			Int(64 + Random.Below(2000));
			Out += ',';
			Key("size");
			Int(Random.Below(5000000));
			Out += ',';
			Key("uploadedDate");
			Date();
			Out += ',';
			Key("md5");
			Hex(32);
			Out += '}';
		}
		Out += "],";
	}
	void Categories()
	{
		static const char* const Paths[] = {"games", "addons", "addons/cosmetic", "bundles", "currency"};
		Key("categories");
		Out += '[';
		for (uint64_t Index = 0, Count = 1 + Random.Below(3); Index < Count; ++Index)
		{
			Out += Index ? ",{" : "{";
			Key("path");
			Out += '"';
			Out += Paths[Random.Below(5)];
			Out += "\"}";
		}
		Out += "],";
	}
	void CustomAttributes()
	{
		Key("customAttributes");
		Out += '{';
		for (uint64_t Index = 0, Count = Random.Below(4); Index < Count; ++Index)
		{
			if (Index)
			{
				Out += ',';
			}
			Out += "\"attr";
			Int(Index);
			Out += "\":{";
			Key("type");
			Out += "\"STRING\",";
			Key("value");
			Phrase(2);
			Out += '}';
		}
		Out += '}';
	}
	void Texts()
	{
		Key("title");
		Phrase(2 + static_cast<int>(Random.Below(3)));
		Out += ',';
		Key("description");
		Phrase(10 + static_cast<int>(Random.Below(20)));
		Out += ',';
		Key("longDescription");
		Phrase(30 + static_cast<int>(Random.Below(40)));
		Out += ',';
		Key("technicalDetails");
		Phrase(5 + static_cast<int>(Random.Below(10)));
		Out += ',';
	}
	void Item()
	{
		Out += '{';
		Key("id");
		Hex(32);
		Out += ',';
		Key("namespace");
		Hex(16);
		Out += ',';
		Key("entitlementName");
		Phrase(2);
		Out += ',';
		Texts();
		Key("developer");
		Phrase(2);
		Out += ',';
		Key("lastModifiedDate");
		Date();
		Out += ',';
		KeyImages();
		Categories();
		Key("releaseInfo");
		Out += "[{";
		Key("appId");
		Hex(12);
		Out += ',';
		Key("compatibleApps");
		Out += "[],";
		Key("platform");
		Out += "[\"Windows\",\"Mac\"],";
		Key("dateAdded");
		Date();
		Out += "}],";
		CustomAttributes();
		Out += '}';
	}
	void Offer()
	{
		Out += '{';
		Key("id");
		Hex(32);
		Out += ',';
		Key("namespace");
		Hex(16);
		Out += ',';
		Texts();
		Key("currencyCode");
		Out += Random.Below(3) ? "\"USD\"," : "\"EUR\",";
		const uint64_t Price = 99 + Random.Below(10000);
		Key("price");
		Int(Price - Random.Below(Price));
		Out += ',';
		Key("basePrice");
		Int(Price);
		Out += ',';
		Key("recurringPrice");
		Out += "0,";
		Key("freeDays");
		Out += "0,";
		Key("maxBillingCycles");
		Out += "0,";
		Key("vatIncluded");
		Out += Random.Below(2) ? "true," : "false,";
		for (const char* Name : {"lastModifiedDate", "viewableDate", "effectiveDate", "expirationDate"})
		{
			Key(Name);
			Date();
			Out += ',';
		}
		Key("status");
		Out += "\"ACTIVE\",";
		KeyImages();
		Categories();
		Key("items");
		Out += '[';
		for (uint64_t Index = 0, Count = 1 + Random.Below(2); Index < Count; ++Index)
		{
			if (Index)
			{
				Out += ',';
			}
			Item();
		}
		Out += "],";
		CustomAttributes();
		Out += '}';
	}
};

} // namespace

std::string MakeCatalogAnswer(int32 MaxOffers, size_t StopAtBytes, int32* OutOffers)
{
	FAnswerWriter Text;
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
	std::snprintf(Paging, sizeof(Paging), "],\"paging\":{\"start\":0,\"count\":%d,\"total\":%d}}", Offers, Offers);
	Text.Out += Paging;
	if (OutOffers)
	{
		*OutOffers = Offers;
	}
	return std::move(Text.Out);
}

} // namespace KovoBench
