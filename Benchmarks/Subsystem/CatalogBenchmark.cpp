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
#include "CatalogAnswer.h"
#include "CoreMinimal.h"
#include "OnlineCatalogRecordsKovo.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

using namespace KovoBench;

namespace
{
constexpr int32 OfferCount = 2000;

std::string AnswerText;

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
	AnswerText = MakeCatalogAnswer(OfferCount);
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
