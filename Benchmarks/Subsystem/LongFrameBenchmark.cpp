// How long the game thread's longest frame gets while a big answer completes: a 2,000-offer
// catalog (about 8 MiB), a 5 MiB catalog, a 1 MiB friends list, a 2 MiB user-cloud file list, a
// 2 MiB title-file list, a session search of 1,000 sessions and a 2 MiB player profile, each through a logged-in subsystem, the real request road
// and libcurl from the tests' scripted loopback backend. The engine loop and the subsystem are
// ticked in real time from the query to its completion delegate and for the frames after it; the
// figure is the longest frame, averaged over the runs. Limit: 4 ms, a quarter of a 60 Hz frame.
// Each is measured again with every answer read on the game thread, as it was before answers were
// read on workers (info).
// Each answer must be read whole (every offer, friend, file, session and item), so that a refused
// answer cannot pass as a fast one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "BenchmarkLogin.h"
#include "BenchmarkSubsystem.h"
#include "BenchmarkSummary.h"
#include "CatalogAnswer.h"
#include "CoreMinimal.h"
#include "KovoProfileManager.h"
#include "KovoQueryResult.h"
#include "LoopbackBackend.h"
#include "Misc/App.h"
#include "Misc/Paths.h"
#include "OnlineCatalogServiceKovo.h"
#include "OnlineFriendsKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSessionSettings.h"
#include "Interfaces/OnlineSessionInterface.h"
#include "Interfaces/OnlineUserCloudInterface.h"
#include "Interfaces/OnlineTitleFileInterface.h"

using namespace KovoBench;

namespace
{
constexpr double FrameLimitSeconds = 4e-3;
constexpr int32 BuildId = 4242;
const char* const AccountId = "9d8c7b6a5f4e3d2c1b0a99887766554f";

FLoopbackBackend* Backend = nullptr;
FOnlineSubsystemKovoPtr Subsystem;
// The player's profiles; the profile case refreshes the same profile, as a game does.
TUniquePtr<UKovoProfileManager> Profiles;

// "[" entries "]" of about MinBytes, each made by Entry from its index.
std::string JsonList(size_t MinBytes, const std::function<std::string(int32)>& Entry, int32* OutCount)
{
	std::string Out = "[";
	int32 Count = 0;
	while (Out.size() < MinBytes)
	{
		Out += Count ? "," : "";
		Out += Entry(Count++);
	}
	*OutCount = Count;
	return Out + "]";
}

std::string FriendsAnswer(size_t MinBytes, int32* OutCount)
{
	FRandom Random{UINT64_C(0x6C6F6E672D667261)};
	return JsonList(MinBytes, [&Random](int32 Index) {
		static const char* const Statuses[] = {"ACCEPTED", "ACCEPTED", "ACCEPTED", "PENDING"};
		return "{\"accountId\":\"" + Random.Hex(32) + "\",\"status\":\"" + Statuses[Index % 4] + "\",\"direction\":\"" +
			(Index % 3 ? "OUTBOUND" : "INBOUND") + "\",\"created\":\"2026-0" + std::to_string(1 + Index % 9) +
			"-12T10:11:12.345Z\",\"favorite\":false}";
	}, OutCount);
}

std::string CloudListAnswer(size_t MinBytes, int32* OutCount)
{
	FRandom Random{UINT64_C(0x6C6F6E672D667261)};
	return JsonList(MinBytes, [&Random](int32 Index) {
		return "{\"uniqueFilename\":\"" + Random.Hex(32) + "\",\"filename\":\"Slot" + std::to_string(Index) + ".sav\",\"hash\":\"" +
			Random.Hex(40) + "\",\"hash256\":\"" + Random.Hex(64) + "\",\"length\":" + std::to_string(Random.Next() % 5000000) +
			",\"contentType\":\"application/octet-stream\",\"uploaded\":\"2026-11-02T08:09:10.111Z\",\"storageType\":\"S3\",\"doNotCache\":false}";
	}, OutCount);
}

std::string SessionsAnswerOf(int32 Sessions)
{
	FRandom Random{UINT64_C(0x6C6F6E672D667261)};
	std::string Out = "[";
	for (int32 Index = 0; Index < Sessions; ++Index)
	{
		const std::string Id = Random.Hex(32);
		Out += Index ? "," : "";
		Out += "{\"id\":\"" + Id + "\",\"ownerId\":\"" + Random.Hex(32) + "\",\"ownerName\":\"Host " + std::to_string(Index) +
			"\",\"serverName\":\"Server " + std::to_string(Index) + "\",\"maxPublicPlayers\":16,\"maxPrivatePlayers\":0,\"shouldAdvertise\":true,"
			"\"allowJoinInProgress\":true,\"isDedicated\":true,\"usesStats\":false,\"allowInvites\":true,\"usesPresence\":false,"
			"\"allowJoinViaPresence\":false,\"allowJoinViaPresenceFriendsOnly\":false,\"buildUniqueId\":\"" + std::to_string(BuildId) +
			"\",\"attributes\":{\"MAPNAME_s\":\"DM-Deck\",\"GAMEMODE_s\":\"CTF\",\"LEVEL_i\":" + std::to_string(Index % 40) +
			",\"REGION_s\":\"EU\"},\"serverAddress\":\"2130706433\",\"serverPort\":" + std::to_string(7000 + Index % 1000) +
			",\"openPrivatePlayers\":0,\"openPublicPlayers\":" + std::to_string(Index % 16) + ",\"publicPlayers\":[\"" + Random.Hex(32) + "\",\"" +
			Random.Hex(32) + "\"],\"privatePlayers\":[]}";
	}
	return Out + "]";
}

const TCHAR* const ProfileItemTypes[] = {TEXT("Item"), TEXT("Token"), TEXT("Card")};

std::string ProfileAnswer(size_t MinBytes, int32* OutCount)
{
	FRandom Random{UINT64_C(0x6C6F6E672D667261)};
	std::string Items;
	int32 Count = 0;
	while (Items.size() < MinBytes)
	{
		const std::string Type = TCHAR_TO_UTF8(ProfileItemTypes[Count % 3]);
		Items += Count ? "," : "";
		Items += "\"" + Random.Hex(32) + "\":{\"templateType\":\"" + Type + "\",\"templateId\":\"" + Type + "." + Random.Hex(8) +
			"\",\"attributes\":{\"level\":" + std::to_string(Random.Below(60)) + ",\"xp\":" + std::to_string(Random.Below(100000)) +
			",\"favorite\":false,\"item_seen\":true,\"variants\":[{\"channel\":\"Color\",\"active\":\"Color." + std::to_string(Count % 7) +
			"\"}]}}";
		++Count;
	}
	*OutCount = Count;
	return "{\"profileId\":\"profile0\",\"rvn\":1234,\"stats\":{\"XP\":12000,\"displayName\":\"Player\",\"GoldStars\":3},\"items\":{" +
		Items + "}}";
}

// One case: the answer the backend gives, how to start the query, and how to tell it ended with
// every record read.
struct FCase
{
	std::string Name;
	std::string Method;
	std::string Path;
	std::string Body;
	int32 Records = 0;
	// Starts the query; Done is raised by its completion with the records it read (-1: failed).
	std::function<void(std::function<void(int32)> Done)> Start;
	std::function<void()> Clear;
};

std::vector<FCase>& Cases()
{
	static std::vector<FCase> All;
	return All;
}

FUniqueNetIdPtr User()
{
	return Subsystem->GetIdentityInterface()->GetUniquePlayerId(0);
}

void AddCatalogCase(const std::string& Name, int32 MaxOffers, size_t StopAtBytes)
{
	FCase Case;
	Case.Name = Name;
	Case.Method = "GET";
	Case.Path = "/qo/api/shared/namespace/ns/offers";
	Case.Body = MakeCatalogAnswer(MaxOffers, StopAtBytes, &Case.Records);
	Case.Start = [](std::function<void(int32)> Done) {
		Subsystem->GetKovoCatalogService()->QueryOffersByFilter(TEXT("ns"), FOnlineCatalogFilterKovo(), FRegionInfo(), FPagedQuery(0, -1),
			FOnQueryOffersCompleteKovoDelegate::CreateLambda(
				[Done](bool bOk, const TArray<FString>& Ids, const FString&, const FOnlineCatalogPagingKovo&, const FString&) { Done(bOk ? Ids.Num() : -1); }));
	};
	Case.Clear = [] { Subsystem->GetKovoCatalogService()->ClearCache(); };
	Cases().push_back(std::move(Case));
}

void MakeCases()
{
	AddCatalogCase("a 2,000-offer catalog", 2000, SIZE_MAX);
	AddCatalogCase("a 5 MiB catalog", INT32_MAX, size_t{5} << 20);

	FCase Friends;
	Friends.Name = "a 1 MiB friends list";
	Friends.Method = "GET";
	Friends.Path = std::string("/qo/api/public/friends/") + AccountId;
	Friends.Body = FriendsAnswer(size_t{1} << 20, &Friends.Records);
	Friends.Start = [](std::function<void(int32)> Done) {
		Subsystem->GetKovoFriendsService()->ReadFriendsList(0, TEXT("default"),
			FOnReadFriendsListComplete::CreateLambda([Done](int32, bool bOk, const FString&, const FString&) {
				TArray<TSharedRef<FOnlineFriend>> List;
				Subsystem->GetKovoFriendsService()->GetFriendsList(0, FString(), List);
				Done(bOk ? List.Num() : -1);
			}));
	};
	Cases().push_back(std::move(Friends));

	FCase Cloud;
	Cloud.Name = "a 2 MiB user-cloud file list";
	Cloud.Method = "GET";
	Cloud.Path = std::string("/qo/api/cloudstorage/user/") + AccountId;
	Cloud.Body = CloudListAnswer(size_t{2} << 20, &Cloud.Records);
	Cloud.Start = [](std::function<void(int32)> Done) {
		const IOnlineUserCloudPtr UserCloud = Subsystem->GetUserCloudInterface();
		auto Handle = std::make_shared<FDelegateHandle>();
		*Handle = UserCloud->AddOnEnumerateUserFilesCompleteDelegate_Handle(FOnEnumerateUserFilesCompleteDelegate::CreateLambda(
			[Done, Handle](bool bOk, const FUniqueNetId& Who) {
				TArray<FCloudFileHeaderEntry> Files;
				Subsystem->GetUserCloudInterface()->GetUserFileList(Who, Files);
				Subsystem->GetUserCloudInterface()->ClearOnEnumerateUserFilesCompleteDelegate_Handle(*Handle);
				Done(bOk ? Files.Num() : -1);
			}));
		UserCloud->EnumerateUserFiles(*User());
	};
	Cases().push_back(std::move(Cloud));

	// The title's files: the same entries (their unique names differ), and the cache folder pruned by the list.
	FCase Titles;
	Titles.Name = "a 2 MiB title-file list";
	Titles.Method = "GET";
	Titles.Path = "/qo/api/cloudstorage/system";
	Titles.Body = CloudListAnswer(size_t{2} << 20, &Titles.Records);
	Titles.Start = [](std::function<void(int32)> Done) {
		const IOnlineTitleFilePtr TitleFile = Subsystem->GetTitleFileInterface();
		auto Handle = std::make_shared<FDelegateHandle>();
		*Handle = TitleFile->AddOnEnumerateFilesCompleteDelegate_Handle(FOnEnumerateFilesCompleteDelegate::CreateLambda([Done, Handle](bool bOk) {
			TArray<FCloudFileHeaderEntry> Files;
			Subsystem->GetTitleFileInterface()->GetFileList(Files);
			Subsystem->GetTitleFileInterface()->ClearOnEnumerateFilesCompleteDelegate_Handle(*Handle);
			Done(bOk ? Files.Num() : -1);
		}));
		TitleFile->EnumerateFiles();
	};
	Cases().push_back(std::move(Titles));

	FCase Sessions;
	Sessions.Name = "a session search of 1,000 sessions";
	Sessions.Method = "POST";
	Sessions.Path = "/qo/api/matchmaking/session/matchMakingRequest";
	Sessions.Records = 1000;
	Sessions.Body = SessionsAnswerOf(Sessions.Records);
	Sessions.Start = [](std::function<void(int32)> Done) {
		const IOnlineSessionPtr SessionInterface = Subsystem->GetSessionInterface();
		auto Search = MakeShared<FOnlineSessionSearch>();
		Search->MaxSearchResults = 2000;
		auto Handle = std::make_shared<FDelegateHandle>();
		*Handle = SessionInterface->AddOnFindSessionsCompleteDelegate_Handle(FOnFindSessionsCompleteDelegate::CreateLambda([Done, Handle, Search](bool bOk) {
			Subsystem->GetSessionInterface()->ClearOnFindSessionsCompleteDelegate_Handle(*Handle);
			Done(bOk ? Search->SearchResults.Num() : -1);
		}));
		SessionInterface->FindSessions(0, Search);
	};
	Cases().push_back(std::move(Sessions));

	FCase Profile;
	Profile.Name = "a 2 MiB player profile";
	Profile.Method = "POST";
	Profile.Path = std::string("/qo/api/game/profile/") + AccountId + "/client/QueryProfile";
	Profile.Body = ProfileAnswer(size_t{2} << 20, &Profile.Records);
	Profiles = MakeUnique<UKovoProfileManager>();
	Profiles->SetKovoSubsystem(Subsystem);
	UKovoProfileGroup* Group = Profiles->CreateProfileGroup(FUniqueNetIdRepl(User()), FUniqueNetIdRepl(User()), false, true);
	UKovoProfile* PlayerProfile = Group->AddProfile(TEXT("profile0"), UKovoProfile::StaticClass(), true);
	Profile.Start = [PlayerProfile](std::function<void(int32)> Done) {
		PlayerProfile->ForceQueryProfile(FClientUrlContext(FOnKovoQueryComplete::CreateLambda([Done, PlayerProfile](const FKovoQueryResult& Result) {
			int32 Items = 0;
			for (const TCHAR* Type : ProfileItemTypes)
			{
				const TSet<FString>* Ids = PlayerProfile->GetItemsByType(Type);
				Items += Ids ? Ids->Num() : 0;
			}
			Done(Result.bSucceeded ? Items : -1);
		})));
	};
	Cases().push_back(std::move(Profile));
}

bool LogIn()
{
	Backend->SetReply("POST", "/account/api/oauth/token", FLoopbackReply::Json(200, MakeGrant(AccountId, "acc-LongFrame-1a2b", "rfr-LongFrame-3c4d")));
	SetLoginReplies(*Backend, AccountId);
	const FOnlineIdentityKovoPtr Identity = Subsystem->GetKovoIdentityService();
	bool bDone = false;
	bool bOk = false;
	Identity->AddOnLoginCompleteDelegate_Handle(0, FOnLoginCompleteDelegate::CreateLambda([&](int32, bool bInOk, const FUniqueNetId&, const FString&) {
		bDone = true;
		bOk = bInOk;
	}));
	Identity->Login(0, FOnlineAccountCredentials(TEXT("dravik"), TEXT("player@example.test"), TEXT("pa55-LongFrame-7e8f")));
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (!bDone && std::chrono::steady_clock::now() < Deadline)
	{
		TickEngine();
		Subsystem->Tick(0.001f);
	}
	Identity->ClearOnLoginCompleteDelegates(0, nullptr);
	return bOk;
}

// One query to its completion; the longest frame it took, or a negative value after skipping.
double QueryOnce(const FCase& Case, benchmark::State& State)
{
	if (Case.Clear)
	{
		Case.Clear();
	}
	int32 Read = -2;
	using FClock = std::chrono::steady_clock;
	const auto Since = FClock::now();
	Case.Start([&Read](int32 Records) { Read = Records; });
	const double StartFrame = std::chrono::duration<double>(FClock::now() - Since).count();
	// The frames right after the completion still belong to the answer (what it let go of).
	const double Longest = std::max(StartFrame, LongestFrameUntil(*Subsystem, Since, [&] { return Read != -2; }, std::chrono::seconds(60)));
	if (Read != Case.Records)
	{
		State.SkipWithError(("the query read " + std::to_string(Read) + " records of " + std::to_string(Case.Records)).c_str());
		return -1.0;
	}
	return Longest;
}

void BM_LongestFrame(benchmark::State& State, const FCase* Case, bool bInPlace)
{
	Backend->SetReply(Case->Method, Case->Path, FLoopbackReply::Json(200, Case->Body));
	// In place: every answer read on the game thread, as before answers were read on workers.
	FKovoQueryResult::SetOffThreadReadMinBytes(bInPlace ? MAX_int32 : FKovoQueryResult::DefaultOffThreadReadMinBytes);
	for (auto _ : State)
	{
		const double Longest = QueryOnce(*Case, State);
		if (Longest < 0.0)
		{
			return;
		}
		State.SetIterationTime(Longest);
	}
	FKovoQueryResult::SetOffThreadReadMinBytes(FKovoQueryResult::DefaultOffThreadReadMinBytes);
}
} // namespace

int main(int Argc, char** Argv)
{
	InitEngine();
	// The user cloud keeps its cache under the root: a directory of the run's own.
	const std::filesystem::path Root = std::filesystem::temp_directory_path() / ("kovo-long-frame-" + std::to_string(::getpid()));
	std::filesystem::create_directories(Root);
	FPaths::SetRootDir(FString::FromUtf8(Root.string()) + TEXT("/"));
	FApp::SetBuildUniqueId(BuildId);
	int Result = 0;
	{
		FLoopbackBackend Server;
		Backend = &Server;
		Server.SetDefaultReply(FLoopbackReply::Json(200, "{}"));
		// No price engine: the catalog's frame is the catalog answer's alone.
		Subsystem = StartSubsystem(Server.GetPort(), TEXT("KovoLongFrameBenchmark"),
			TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\nServiceName=account\n[OnlineSubsystemKovo.OnlinePriceEngineServiceKovo]\nServiceName=\n"));
		if (!Subsystem.IsValid() || !LogIn())
		{
			Fail("the subsystem did not start or the login failed");
		}
		else
		{
			MakeCases();
			for (const FCase& Case : Cases())
			{
				const std::string Name = "LongFrame/" + Case.Name;
				const std::string InPlace = Name + "/read in place";
				benchmark::RegisterBenchmark(Name.c_str(), BM_LongestFrame, &Case, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
				benchmark::RegisterBenchmark(InPlace.c_str(), BM_LongestFrame, &Case, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
				const std::string What = Case.Name + " (" + FormatBytes(static_cast<double>(Case.Body.size())) + ", " + std::to_string(Case.Records) + " records)";
				AddTimeLimit("longest frame while " + What + " completes", Name, FrameLimitSeconds);
				AddSpeedComparison("longest frame while " + What + " completes, vs every answer read on the game thread", Name, InPlace, 0.0);
			}
		}
		Result = RunAndReport(Argc, Argv, "long frames");
		Profiles.reset();
		StopSubsystem(Subsystem);
	}
	FModuleManager::Get().UnloadModulesAtShutdown();
	std::error_code Ignored;
	std::filesystem::remove_all(Root, Ignored);
	return Result;
}
