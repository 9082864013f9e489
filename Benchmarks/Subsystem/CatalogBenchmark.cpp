// A catalog answer of 2,000 offers read the way the catalog service reads one: the body's UTF-8
// text into an FString, into FJsonObject, and every element into an offer record with its
// items' records. The reference is RapidJSON parsing the same text into its Document. Our side
// builds typed records and RapidJSON only a DOM, so the ratio is reported without a limit.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "OnlineCatalogRecordsKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

using namespace KovoBench;

namespace
{
constexpr int32 OfferCount = 2000;

std::string AnswerText;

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

std::string MakeAnswer()
{
	FAnswerWriter Text;
	Text.Out.reserve(8u << 20);
	Text.Out += "{\"elements\":[";
	for (int32 Index = 0; Index < OfferCount; ++Index)
	{
		if (Index)
		{
			Text.Out += ',';
		}
		Text.Offer();
	}
	char Paging[96];
	std::snprintf(Paging, sizeof(Paging), "],\"paging\":{\"start\":0,\"count\":%d,\"total\":%d}}", OfferCount, OfferCount);
	Text.Out += Paging;
	return std::move(Text.Out);
}

// The service's road from body to records; returns the offers read, -1 for a refused answer.
int32 ReadAnswer(const std::string& Body)
{
	TSharedPtr<FJsonObject> Root;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FString::FromUtf8(Body)), Root) || !Root.IsValid())
	{
		return -1;
	}
	const TSharedPtr<FJsonObject>* PagingObject = nullptr;
	const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
	FOnlineCatalogPagingKovo Paging;
	if (!Root->TryGetObjectField(TEXT("paging"), PagingObject) || !Root->TryGetArrayField(TEXT("elements"), Elements) ||
		!Paging.FromJson(*PagingObject))
	{
		return -1;
	}
	int32 Offers = 0;
	for (const TSharedPtr<FJsonValue>& Element : *Elements)
	{
		const TSharedPtr<FJsonObject>* Object = nullptr;
		FOnlineCatalogOfferKovo Offer;
		if (!Element->TryGetObject(Object) || !Offer.FromJson(*Object) || Offer.Id.IsEmpty())
		{
			continue;
		}
		const TArray<TSharedPtr<FJsonValue>>* Items = nullptr;
		if ((*Object)->TryGetArrayField(TEXT("items"), Items))
		{
			for (const TSharedPtr<FJsonValue>& ItemValue : *Items)
			{
				const TSharedPtr<FJsonObject>* ItemObject = nullptr;
				FOnlineCatalogItemKovo Item;
				if (ItemValue->TryGetObject(ItemObject) && Item.FromJson(*ItemObject) && !Item.Id.IsEmpty())
				{
					Offer.ItemIds.Add(Item.Id);
				}
			}
		}
		Offers += Offer.ItemIds.IsEmpty() ? 0 : 1;
	}
	return Offers;
}

void BM_Ours(benchmark::State& State)
{
	for (auto _ : State)
	{
		benchmark::DoNotOptimize(ReadAnswer(AnswerText));
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(AnswerText.size()));
}

void BM_RapidJson(benchmark::State& State)
{
	for (auto _ : State)
	{
		rapidjson::Document Document;
		Document.Parse(AnswerText.data(), AnswerText.size());
		benchmark::DoNotOptimize(Document.HasParseError());
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(AnswerText.size()));
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	AnswerText = MakeAnswer();
	rapidjson::Document Check;
	Check.Parse(AnswerText.data(), AnswerText.size());
	// Every offer must come out whole, so that a refused answer cannot pass as a fast one.
	const int32 Offers = ReadAnswer(AnswerText);
	if (Check.HasParseError())
	{
		Fail("RapidJSON refused the catalog answer");
	}
	else if (Offers != OfferCount)
	{
		Fail("the records hold " + std::to_string(Offers) + " offers with items, the answer " + std::to_string(OfferCount));
	}
	else
	{
		AddInfo("catalog answer", std::to_string(OfferCount) + " offers, " + FormatBytes(static_cast<double>(AnswerText.size())));
		benchmark::RegisterBenchmark("Catalog/TextToRecords/Ours", BM_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
		benchmark::RegisterBenchmark("Catalog/TextToDocument/RapidJSON", BM_RapidJson)->Unit(benchmark::kMillisecond)->UseRealTime();
		AddSpeedComparison("2,000-offer catalog answer -> offer and item records (vs RapidJSON text -> Document)",
			"Catalog/TextToRecords/Ours", "Catalog/TextToDocument/RapidJSON", 0.0);
	}
	const int Result = RunAndReport(Argc, Argv, "catalog");
	FModuleManager::Get().UnloadModulesAtShutdown();
	return Result;
}
