// Session documents from the matchmaking service: settings, attributes and counts read from
// any JSON. The reader must keep every count and setting it is given in range.
#include "FuzzSupport.h"
#include "OnlineSessionJsonKovo.h"
#include "OnlineSessionSettings.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	TSharedPtr<FJsonObject> Json;
	auto Reader = TJsonReaderFactory<>::CreateFromUtf8(reinterpret_cast<const ANSICHAR*>(Data), static_cast<int64>(Size));
	if (!FJsonSerializer::Deserialize(Reader, Json) || !Json.IsValid())
	{
		return 0;
	}
	const FName Instance(TEXT("FuzzInstance"));
	FOnlineSession Session;
	OnlineSessionJsonKovo::ReadSessionFromJson(Instance, Json, &Session, false);
	FOnlineSessionSettings Settings;
	OnlineSessionJsonKovo::ReadSessionSettingsFromJson(Json, Settings);
	OnlineSessionJsonKovo::ReadServerPortFromJson(Instance, Json, false);
	// As a search's answer is read on a worker: with the search's copies, its lines kept.
	OnlineSessionJsonKovo::FSearchResultReadContext Context;
	Context.DefaultSettings = MakeShared<const FOnlineSessionSettings, ESPMode::ThreadSafe>();
	Context.BlankHostAddr = MakeShared<const FInternetAddr, ESPMode::ThreadSafe>();
	Context.bReadOwnerIds = true;
	Context.BuildUniqueId = 1;
	TArray<OnlineSessionJsonKovo::FReadLine> Lines;
	FOnlineSessionSearchResult Result;
	OnlineSessionJsonKovo::ReadSearchResultFromJson(Json, Context, Result, OnlineSessionJsonKovo::FReadLog(Lines));
	// What was read writes out as a document again.
	FString Out;
	auto Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out);
	Writer->WriteObjectStart();
	OnlineSessionJsonKovo::WriteSessionSettingsToJson(*Writer, Settings);
	Writer->WriteObjectEnd();
	Writer->Close();
	return 0;
}
