// The commerce answers of the backend: catalog offers, items and their parts, orders, offer
// promotions, billing accounts and wallets, read from any JSON. The first byte picks the record.
// A record writes out to a text that reads back into a record that writes the same text.
#include "FuzzSupport.h"
#include "OnlineCatalogRecordsKovo.h"
#include "OnlineOrderRecordsKovo.h"
#include "OnlinePaymentServiceKovo.h"
#include "OnlinePriceEngineServiceKovo.h"

namespace
{
template <class T>
void CheckRecord(const FString& Text)
{
	T Record;
	if (!Record.FromJson(Text))
	{
		return;
	}
	const FString Written = Record.ToJson(false);
	T Again;
	KOVO_FUZZ_REQUIRE(Again.FromJson(Written));
	const FString Rewritten = Again.ToJson(false);
	if (!Rewritten.Equals(Written, ESearchCase::CaseSensitive))
	{
		fprintf(stderr, "written:   %s\nrewritten: %s\n", TCHAR_TO_UTF8(*Written), TCHAR_TO_UTF8(*Rewritten));
	}
	KOVO_FUZZ_REQUIRE(Rewritten.Equals(Written, ESearchCase::CaseSensitive));
}

using FCheck = void (*)(const FString&);
const FCheck Checks[] = {
	&CheckRecord<FOnlineCatalogPagingKovo>,
	&CheckRecord<FOnlineCatalogCategoryKovo>,
	&CheckRecord<FOnlineCatalogCurrencyKovo>,
	&CheckRecord<FOnlineCatalogKeyImageKovo>,
	&CheckRecord<FOnlineCatalogReleaseInfoKovo>,
	&CheckRecord<FOnlineCatalogItemKovo>,
	&CheckRecord<FOnlineCatalogOfferKovo>,
	&CheckRecord<FOnlineOrderOfferEntryKovo>,
	&CheckRecord<FOnlineOrderPayment>,
	&CheckRecord<FOnlineOrderDetailsKovo>,
	&CheckRecord<FOnlineOfferPromotionKovo>,
	&CheckRecord<FOnlineBillingAccountKovo>,
	&CheckRecord<FOnlineWalletKovo>,
};
constexpr size_t NumChecks = sizeof(Checks) / sizeof(Checks[0]);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	if (Size < 1)
	{
		return 0;
	}
	Checks[Data[0] % NumChecks](FString::FromUtf8(KovoFuzz::Bytes(Data + 1, Size - 1)));
	return 0;
}
