// Title files against the loopback backend and a real cache folder: listing (whole and paged),
// reads through the verified cache, downloads from other hosts, and hostile names.
#include "CloudFileKovoTestFixtures.h"

#include "AnswerReadTestFixtures.h"
#include "CloudFileKovoHelpers.h"
#include "HAL/PlatformMisc.h"

namespace CloudFileKovoTests
{
namespace
{
const std::string ListPath = "/qo/api/cloudstorage/system";

std::string Entry(const std::string& Name, const std::string& Hash, size_t Length, const std::string& Extra = std::string())
{
	return "{\"uniqueFilename\":\"" + Name + "\",\"filename\":\"" + Name + ".txt\",\"hash\":\"" + Hash + "\",\"length\":" + std::to_string(Length) + Extra + "}";
}

/** Records every delegate of the title-file interface. */
struct FTitleEvents
{
	TArray<bool> Enumerations;
	TArray<TPair<bool, FString>> Reads;
	TArray<uint64> Progress;

	void Bind(IOnlineTitleFile& Service)
	{
		Service.AddOnEnumerateFilesCompleteDelegate_Handle(FOnEnumerateFilesCompleteDelegate::CreateLambda([this](bool bOk) { Enumerations.Add(bOk); }));
		Service.AddOnReadFileCompleteDelegate_Handle(
			FOnReadFileCompleteDelegate::CreateLambda([this](bool bOk, const FString& Name) { Reads.Add(TPair<bool, FString>(bOk, Name)); }));
		Service.AddOnReadFileProgressDelegate_Handle(FOnReadFileProgressDelegate::CreateLambda([this](const FString&, uint64 Bytes) { Progress.Add(Bytes); }));
	}
};

class FTitleFileTest : public FCloudFilesTest
{
protected:
	void SetUp() override
	{
		FCloudFilesTest::SetUp();
		if (!HasFatalFailure())
		{
			Events.Bind(*TitleFile);
		}
	}

	/** Answers the list with Body and enumerates Page; true when it completed with bExpected. */
	bool Enumerate(const std::string& Body, const FPagedQuery& Page = FPagedQuery(), bool bExpected = true)
	{
		Backend.QueueReply("GET", ListPath, FLoopbackReply::Json(200, Body));
		const int32 Before = Events.Enumerations.Num();
		if (!TitleFile->EnumerateFiles(Page))
		{
			return false;
		}
		return Pump([&] { return Events.Enumerations.Num() > Before; }) && Events.Enumerations.Last() == bExpected;
	}

	/** Reads the file and waits for its completion; the result it reported. */
	bool Read(const FString& Name)
	{
		const int32 Before = Events.Reads.Num();
		TitleFile->ReadFile(Name);
		EXPECT_TRUE(Pump([&] { return Events.Reads.Num() > Before; }));
		return Events.Reads.Num() > Before && Events.Reads.Last().Key;
	}

	TArray<FCloudFileHeaderEntry> Headers()
	{
		TArray<FCloudFileHeaderEntry> Files;
		TitleFile->GetFileList(Files);
		return Files;
	}

	FTitleEvents Events;
};
} // namespace

TEST_F(FTitleFileTest, EnumerationParsesEntriesAndMergesPages)
{
	const std::string H1(40, 'a');
	const std::string H2(40, 'b');
	// Bad entries are skipped, a missing file name takes the unique name, a URL alone is enough,
	// and a later duplicate replaces the earlier one.
	ASSERT_TRUE(Enumerate("[" + Entry("one", H1, 10) + ",{\"uniqueFilename\":\"two\",\"hash\":\"" + H2 + "\",\"length\":10.9}," +
		"{\"uniqueFilename\":\"nohash\",\"length\":1},{\"hash256\":\"" + std::string(64, 'c') + "\",\"uniqueFilename\":\"sha256only\"}," +
		"{\"hash\":\"" + H1 + "\",\"URL\":\"" + Backend.GetBaseUrlUtf8() + "/x\"},17,\"text\"," + "{\"uniqueFilename\":\"big\",\"hash\":\"" + H1 +
		"\",\"length\":16777217}," + Entry("ONE", H2, 11) + "]"));
	const std::vector<FLoopbackRequest> Lists = RequestsTo(Backend, "GET", ListPath);
	ASSERT_EQ(Lists.size(), 1u);
	EXPECT_EQ(Lists[0].Target, ListPath);
	EXPECT_EQ(Lists[0].GetHeader("Authorization"), "bearer " + Utf8(ClientToken));

	TArray<FCloudFileHeaderEntry> Files = Headers();
	ASSERT_EQ(Files.Num(), 4);
	EXPECT_EQ(Utf8(Files[0].DLName), "ONE");
	EXPECT_EQ(Utf8(Files[0].Hash), H2);
	EXPECT_EQ(Files[0].FileSize, 11);
	EXPECT_EQ(Files[0].HashType, FName(TEXT("SHA1")));
	EXPECT_EQ(Utf8(Files[1].FileName), "two");
	EXPECT_EQ(Files[1].FileSize, 10);
	EXPECT_TRUE(Files[2].DLName.IsEmpty());
	EXPECT_FALSE(Files[2].URL.IsEmpty());
	// Sizes keep their exact value.
	EXPECT_EQ(Files[3].FileSize, 16777217);
	EXPECT_TRUE(Log.HasLine(TEXT("Invalid file entry hash= hashType=None dlname=nohash"), ELogVerbosity::Warning) ||
		Log.HasLine(TEXT("Invalid file entry hash= hashType= dlname=nohash"), ELogVerbosity::Warning));

	// A later page adds to the list and updates a name in another case in place.
	ASSERT_TRUE(Enumerate("{\"uniqueFilename\":\"Two\",\"hash\":\"" + H1 + "\"}", FPagedQuery(20, 10)));
	EXPECT_EQ(RequestsTo(Backend, "GET", ListPath).back().Target, ListPath + "?start=20&count=10");
	Files = Headers();
	ASSERT_EQ(Files.Num(), 4);
	EXPECT_EQ(Utf8(Files[1].DLName), "Two");
	EXPECT_EQ(Utf8(Files[1].Hash), H1);

	// A second enumeration while one is in flight is refused at once.
	Backend.QueueReply("GET", ListPath, FLoopbackReply::Json(200, "[]").WithDelay(std::chrono::milliseconds(200)));
	ASSERT_TRUE(TitleFile->EnumerateFiles());
	const int32 Before = Events.Enumerations.Num();
	EXPECT_FALSE(TitleFile->EnumerateFiles());
	ASSERT_EQ(Events.Enumerations.Num(), Before + 1);
	EXPECT_FALSE(Events.Enumerations.Last());
	EXPECT_TRUE(Log.HasLine(TEXT("EnumerateFiles request failed. Request already in progress."), ELogVerbosity::Warning));
	ASSERT_TRUE(Pump([&] { return Events.Enumerations.Num() == Before + 2; }));
	EXPECT_EQ(Headers().Num(), 0);
}

class FTitleFileSha256Test : public FTitleFileTest
{
	FString ExtraIni() const override { return TEXT("[OnlineSubsystemKovo.OnlineTitleFileKovo]\nbPlatformSupportsSHA256=true\n"); }
};

TEST_F(FTitleFileSha256Test, Sha256HashIsPreferredAndVerified)
{
	const std::string Bytes = BinaryBytes(5000, 3);
	ASSERT_TRUE(Enumerate("[" + Entry("cfg", Sha1Of("other"), Bytes.size(), ",\"hash256\":\"" + Sha256Of(Bytes) + "\"") + "," +
		Entry("plain", Sha1Of(Bytes), Bytes.size(), ",\"hash256\":\"\"") + "]"));
	TArray<FCloudFileHeaderEntry> Files = Headers();
	ASSERT_EQ(Files.Num(), 2);
	EXPECT_EQ(Files[0].HashType, FName(TEXT("SHA256")));
	EXPECT_EQ(Files[1].HashType, FName(TEXT("SHA1")));

	Backend.SetReply("GET", ListPath + "/cfg", Binary(Bytes));
	EXPECT_TRUE(Read(TEXT("cfg")));
	EXPECT_TRUE(Read(TEXT("cfg")));
	EXPECT_EQ(Backend.CountRequests("GET", ListPath + "/cfg"), 1u);

	// Without the platform's SHA-256 nothing can be verified: the cache copy is not trusted and
	// the download is refused.
	FGenericPlatformMisc::SetSHA256SignatureAvailableForTest(false);
	EXPECT_FALSE(Read(TEXT("cfg")));
	FGenericPlatformMisc::SetSHA256SignatureAvailableForTest(true);
	EXPECT_EQ(Backend.CountRequests("GET", ListPath + "/cfg"), 2u);
}

TEST_F(FTitleFileTest, ReadsDownloadThenLoadFromTheVerifiedCache)
{
	// One byte over a chunk, so that the load reads in two pieces.
	const std::string Bytes = BinaryBytes(102401);
	std::string Upper = Sha1Of(Bytes);
	for (char& C : Upper)
	{
		C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
	}
	ASSERT_TRUE(Enumerate("[" + Entry("news", Upper, Bytes.size()) + "]"));
	Backend.SetReply("GET", ListPath + "/news", Binary(Bytes));

	// Miss: downloaded, handed over and written to the cache.
	EXPECT_TRUE(Read(TEXT("news")));
	EXPECT_EQ(Backend.CountRequests("GET", ListPath + "/news"), 1u);
	EXPECT_EQ(ReadFileBytes(TitleCacheDir() + "news"), Bytes);
	TArray<uint8> Contents;
	ASSERT_TRUE(TitleFile->GetFileContents(TEXT("NEWS"), Contents));
	EXPECT_EQ(ToString(Contents), Bytes);

	// Hit: loaded and verified on the pool, no request, progress never falls and ends at the size.
	Events.Progress.Empty();
	ASSERT_TRUE(TitleFile->ClearFile(TEXT("news")));
	EXPECT_TRUE(Read(TEXT("News")));
	EXPECT_EQ(Backend.CountRequests("GET", ListPath + "/news"), 1u);
	ASSERT_GT(Events.Progress.Num(), 0);
	for (int32 Index = 1; Index < Events.Progress.Num(); ++Index)
	{
		EXPECT_LE(Events.Progress[Index - 1], Events.Progress[Index]);
	}
	EXPECT_EQ(Events.Progress.Last(), Bytes.size());
	ASSERT_TRUE(TitleFile->GetFileContents(TEXT("news"), Contents));
	EXPECT_EQ(ToString(Contents), Bytes);

	// Corrupt cache: the copy is not trusted, the file comes again and the cache is rewritten.
	WriteFile(TitleCacheDir() + "news", "corrupted");
	EXPECT_TRUE(Read(TEXT("news")));
	EXPECT_EQ(Backend.CountRequests("GET", ListPath + "/news"), 2u);
	EXPECT_EQ(ReadFileBytes(TitleCacheDir() + "news"), Bytes);
	EXPECT_EQ(FOnlineTitleFileKovoTestAccess::LoadsUnderWay(*TitleFile), 0);
}

TEST_F(FTitleFileTest, DownloadThatMissesItsHashFailsAndIsNotCached)
{
	ASSERT_TRUE(Enumerate("[" + Entry("patch", Sha1Of("the real bytes"), 14) + "]"));
	Backend.SetReply("GET", ListPath + "/patch", Binary("tampered bytes"));
	EXPECT_FALSE(Read(TEXT("patch")));
	EXPECT_FALSE(Exists(TitleCacheDir() + "patch"));
	TArray<uint8> Contents = ToArray("untouched");
	ASSERT_TRUE(TitleFile->GetFileContents(TEXT("patch"), Contents));
	EXPECT_EQ(Contents.Num(), 0);
	EXPECT_TRUE(Log.HasLine(TEXT("does not match its SHA1 hash"), ELogVerbosity::Warning));

	// A backend error fails too, and the next read tries again.
	Backend.SetReply("GET", ListPath + "/patch", FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.x", "boom", 1)));
	EXPECT_FALSE(Read(TEXT("patch")));
	Backend.SetReply("GET", ListPath + "/patch", Binary("the real bytes"));
	EXPECT_TRUE(Read(TEXT("patch")));

	// Refusals fire at once and send nothing.
	const size_t Sent = Backend.GetRequestCount();
	for (const TCHAR* Name : {TEXT(""), TEXT("has space"), TEXT("unlisted")})
	{
		const int32 Before = Events.Reads.Num();
		EXPECT_FALSE(TitleFile->ReadFile(Name));
		ASSERT_EQ(Events.Reads.Num(), Before + 1) << Utf8(Name);
		EXPECT_FALSE(Events.Reads.Last().Key);
	}
	EXPECT_EQ(Backend.GetRequestCount(), Sent);
}

TEST_F(FTitleFileTest, HeaderUrlOnAnotherHostGoesWithoutTheClientToken)
{
	FLoopbackBackend Other;
	const std::string Bytes = BinaryBytes(3000, 9);
	Other.SetReply("GET", "/signed/file.bin", Binary(Bytes));
	Backend.SetReply("GET", "/qo/own/file.bin", Binary(Bytes));
	const std::string Signature = "X-Signature=SignedSecret123";
	Secrets.Add(TEXT("SignedSecret123"));
	const std::string Extern = ",\"URL\":\"" + Other.GetBaseUrlUtf8() + "/signed/file.bin?" + Signature + "\"";
	// A signed address on the service's own host: the request road's lines log it too.
	const std::string OwnSignature = "X-Signature=OwnSignedSecret456";
	Secrets.Add(TEXT("OwnSignedSecret456"));
	const std::string Own = ",\"URL\":\"" + Backend.GetBaseUrlUtf8() + "/qo/own/file.bin?" + OwnSignature + "\"";
	ASSERT_TRUE(Enumerate("[" + Entry("ext", Sha1Of(Bytes), Bytes.size(), Extern) + "," + Entry("own", Sha1Of(Bytes), Bytes.size(), Own) + "]"));

	EXPECT_TRUE(Read(TEXT("ext")));
	std::vector<FLoopbackRequest> Got = RequestsTo(Other, "GET", "/signed/file.bin");
	ASSERT_EQ(Got.size(), 1u);
	EXPECT_EQ(Got[0].Query, Signature);
	EXPECT_FALSE(Got[0].HasHeader("Authorization"));

	EXPECT_TRUE(Read(TEXT("own")));
	Got = RequestsTo(Backend, "GET", "/qo/own/file.bin");
	ASSERT_EQ(Got.size(), 1u);
	EXPECT_EQ(Got[0].Query, OwnSignature);
	EXPECT_EQ(Got[0].GetHeader("Authorization"), "bearer " + Utf8(ClientToken));
	// The signed address reaches no log line (the sweep in TearDown), but its origin does.
	EXPECT_TRUE(Log.GetText().Contains(TEXT("?..."), ESearchCase::CaseSensitive));
}

TEST_F(FTitleFileTest, UnsafeHeaderUrlsAreNotFetched)
{
	const std::string Hash = Sha1Of("x");
	FLoopbackBackend Other;
	ASSERT_TRUE(Enumerate("[" + Entry("local", Hash, 1, ",\"URL\":\"file:///etc/passwd\"") + "," +
		Entry("plain", Hash, 1, ",\"URL\":\"" + Other.GetBaseUrlUtf8() + "/plain\"") + "]"));
	EXPECT_FALSE(Read(TEXT("local")));
	// Plain http only when the service itself speaks it.
	FOnlineTitleFileKovoTestAccess::Config(*TitleFile).Protocol = TEXT("https");
	EXPECT_FALSE(Read(TEXT("plain")));
	EXPECT_EQ(Other.GetRequestCount(), 0u);
	TArray<FCloudFileContents>& Records = FOnlineTitleFileKovoTestAccess::Contents(*TitleFile);
	for (const FCloudFileContents& Record : Records)
	{
		EXPECT_NE(Record.AsyncState, ECloudFileAsyncState::InProgress) << Utf8(Record.FileName);
	}
}

TEST_F(FTitleFileTest, UrlThatHidesAnotherHostBehindUserInformationIsRefused)
{
	// The transport reads everything before the last "@" of the authority as user information,
	// whatever stands in front of it: these go to Other, and must not go at all.
	FLoopbackBackend Other;
	Other.SetDefaultReply(Binary("x"));
	Backend.SetDefaultReply(Binary("x"));
	const std::string Own = "127.0.0.1:" + std::to_string(Backend.GetPort());
	const std::string Elsewhere = "127.0.0.1:" + std::to_string(Other.GetPort());
	const std::string Hidden[] = {
		"http://" + Own + "\\\\@" + Elsewhere + "/f",
		"http://" + Own + "\\\\/@" + Elsewhere + "/f",
		"http://" + Own + "@" + Elsewhere + "/f",
		"http://user:pass@" + Own + "/f",
		"http://" + Own + "\\\\" + Elsewhere + "/f",
	};
	std::string List = "[";
	for (size_t Index = 0; Index < std::size(Hidden); ++Index)
	{
		List += (Index ? "," : "") + Entry("f" + std::to_string(Index), Sha1Of("x"), 1, ",\"URL\":\"" + Hidden[Index] + "\"");
	}
	ASSERT_TRUE(Enumerate(List + "]"));
	const size_t Sent = Backend.GetRequestCount();
	for (size_t Index = 0; Index < std::size(Hidden); ++Index)
	{
		EXPECT_FALSE(Read(FString::FromUtf8("f" + std::to_string(Index)))) << Hidden[Index];
	}
	PumpFrames(3);
	EXPECT_EQ(Other.GetRequestCount(), 0u);
	EXPECT_EQ(Backend.GetRequestCount(), Sent);
}

TEST_F(FTitleFileTest, FailedOrEmptyListsKeepHeadersAndCache)
{
	const std::string Bytes = "cached bytes";
	ASSERT_TRUE(Enumerate("[" + Entry("keep", Sha1Of(Bytes), Bytes.size()) + "]"));
	WriteFile(TitleCacheDir() + "keep", Bytes);
	WriteFile(TitleCacheDir() + "KEEP2", "other");

	struct FCase
	{
		const char* What;
		FLoopbackReply Reply;
		bool bSuccess;
	};
	const FCase Cases[] = {
		{"server error", FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.x", "down", 1)), false},
		{"bad json", FLoopbackReply::Text(200, "[{not json", "text/plain"), false},
		{"empty body", FLoopbackReply::Text(200, "", "text/plain"), true},
	};
	for (const FCase& Case : Cases)
	{
		if (Case.bSuccess)
		{
			// An empty body empties the list but prunes nothing; restore the list afterwards.
			Backend.QueueReply("GET", ListPath, Case.Reply);
			ASSERT_TRUE(TitleFile->EnumerateFiles());
			const int32 Before = Events.Enumerations.Num();
			ASSERT_TRUE(Pump([&] { return Events.Enumerations.Num() > Before; }));
			EXPECT_TRUE(Exists(TitleCacheDir() + "keep")) << Case.What;
			EXPECT_TRUE(Exists(TitleCacheDir() + "KEEP2")) << Case.What;
			ASSERT_TRUE(Enumerate("[" + Entry("keep", Sha1Of(Bytes), Bytes.size()) + "]"));
			continue;
		}
		Backend.QueueReply("GET", ListPath, Case.Reply);
		const int32 Before = Events.Enumerations.Num();
		ASSERT_TRUE(TitleFile->EnumerateFiles());
		ASSERT_TRUE(Pump([&] { return Events.Enumerations.Num() > Before; }));
		EXPECT_FALSE(Events.Enumerations.Last()) << Case.What;
		ASSERT_EQ(Headers().Num(), 1) << Case.What;
		EXPECT_TRUE(Exists(TitleCacheDir() + "keep")) << Case.What;
	}
	// The whole list pruned what it no longer names (KEEP2), comparing names ignoring case.
	EXPECT_TRUE(Exists(TitleCacheDir() + "keep"));
	EXPECT_FALSE(Exists(TitleCacheDir() + "KEEP2"));

	// A first page is not the whole list: it replaces the headers but prunes nothing.
	WriteFile(TitleCacheDir() + "stray", "x");
	ASSERT_TRUE(Enumerate("[]", FPagedQuery(0, 5)));
	EXPECT_EQ(Headers().Num(), 0);
	EXPECT_TRUE(Exists(TitleCacheDir() + "stray"));
	// A whole list that is an empty array prunes everything.
	ASSERT_TRUE(Enumerate("[]"));
	EXPECT_TRUE(FilesUnder(TitleCacheDir()).empty());

	WriteFile(TitleCacheDir() + "a", "1");
	TitleFile->DeleteCachedFiles(false);
	EXPECT_TRUE(FilesUnder(TitleCacheDir()).empty());
}

TEST_F(FTitleFileTest, AnAnswerThatIsNoListKeepsTheListAndTheCache)
{
	const std::string Bytes = "message of the day";
	ASSERT_TRUE(Enumerate("[" + Entry("motd.json", Sha1Of(Bytes), Bytes.size()) + "]"));
	WriteFile(TitleCacheDir() + "motd.json", Bytes);
	// A gateway's page that happens to be JSON, or an object that is no file, lists nothing.
	const char* const Answers[] = {"\"chaos\"", "42", "false", "null", "{}", R"({"value":[{"uniqueFilename":"a","hash":"b"}]})", R"({"filename":"x"})"};
	for (const char* Answer : Answers)
	{
		SCOPED_TRACE(Answer);
		EXPECT_TRUE(Enumerate(Answer, FPagedQuery(), false));
		ASSERT_EQ(Headers().Num(), 1);
		EXPECT_EQ(Utf8(Headers()[0].DLName), "motd.json");
		EXPECT_TRUE(Exists(TitleCacheDir() + "motd.json"));
		EXPECT_TRUE(Log.HasLine(*(TEXT("EnumerateFiles request failed. Invalid response payload=") + FString(Answer)), ELogVerbosity::Warning));
	}
	// One object that is a file is still a list of that one file.
	EXPECT_TRUE(Enumerate(Entry("motd.json", Sha1Of(Bytes), Bytes.size())));
	EXPECT_EQ(Headers().Num(), 1);
	EXPECT_TRUE(Exists(TitleCacheDir() + "motd.json"));
}

TEST_F(FTitleFileTest, BadEntriesOfOneAnswerCostAFewWarnings)
{
	std::string Body = "[" + Entry("good", Sha1Of("x"), 1);
	for (int32 Index = 0; Index < 2000; ++Index)
	{
		Body += ",{\"filename\":\"bad" + std::to_string(Index) + "\"}";
	}
	Body += "]";
	ASSERT_TRUE(Enumerate(Body));
	EXPECT_EQ(Headers().Num(), 1);
	EXPECT_EQ(Log.CountLines(TEXT("Invalid file entry"), ELogVerbosity::Warning), OnlineServiceKovo::FEntryWarnings::MaxLogged);
	EXPECT_TRUE(Log.HasLine(TEXT("EnumerateFiles: 1995 more entries did not read (2000 in all)."), ELogVerbosity::Warning));
}

TEST_F(FTitleFileTest, ListChangedWhileTheLoadRuns)
{
	const std::string Old = "old contents";
	const std::string New = "new contents!";
	ASSERT_TRUE(Enumerate("[" + Entry("cfg", Sha1Of(Old), Old.size()) + "," + Entry("gone", Sha1Of(Old), Old.size()) + "]"));
	WriteFile(TitleCacheDir() + "cfg", Old);
	WriteFile(TitleCacheDir() + "gone", Old);
	ASSERT_TRUE(Read(TEXT("cfg")));
	TArray<uint8> Contents;

	// The pool holds both loads while a new list drops one file and gives the other a new hash.
	GThreadPool->SetPaused(true);
	ASSERT_TRUE(TitleFile->ClearFiles());
	ASSERT_TRUE(TitleFile->ReadFile(TEXT("cfg")));
	ASSERT_TRUE(TitleFile->ReadFile(TEXT("gone")));
	// A second read of a file in progress adds no delegate call.
	EXPECT_TRUE(TitleFile->ReadFile(TEXT("GONE")));
	EXPECT_FALSE(TitleFile->ClearFile(TEXT("gone")));
	EXPECT_FALSE(TitleFile->ClearFiles());
	EXPECT_TRUE(Log.HasLine(TEXT("Cant clear files. Pending file op for cfg"), ELogVerbosity::Warning));
	ASSERT_TRUE(Enumerate("[" + Entry("cfg", Sha1Of(New), New.size()) + "]"));
	Backend.SetReply("GET", ListPath + "/cfg", Binary(New));
	const int32 Before = Events.Reads.Num();
	GThreadPool->SetPaused(false);
	ASSERT_TRUE(Pump([&] { return Events.Reads.Num() == Before + 2; }));
	PumpFrames(2);
	EXPECT_EQ(Events.Reads.Num(), Before + 2);
	for (int32 Index = Before; Index < Events.Reads.Num(); ++Index)
	{
		// The dropped file fails; the re-hashed one is fetched anew instead of trusting the old copy.
		EXPECT_EQ(Events.Reads[Index].Key, Events.Reads[Index].Value == TEXT("cfg")) << Utf8(Events.Reads[Index].Value);
	}
	ASSERT_TRUE(TitleFile->GetFileContents(TEXT("cfg"), Contents));
	EXPECT_EQ(ToString(Contents), New);
	// The failed record is not stuck: it can be cleared and read again.
	EXPECT_TRUE(TitleFile->ClearFile(TEXT("gone")));

	// A re-listed hash makes bytes read earlier stale.
	ASSERT_TRUE(Enumerate("[" + Entry("cfg", Sha1Of(Old), Old.size()) + "]"));
	ASSERT_TRUE(TitleFile->GetFileContents(TEXT("cfg"), Contents));
	EXPECT_EQ(Contents.Num(), 0);
}

// What a list leaves: headers in order with duplicates merged into the first of their name (any
// case), the bytes a new hash makes stale, and the cache files a whole list no longer names.
TEST_F(FTitleFileTest, AppliedListsKeepOrderMergeDuplicatesAndPruneAsListed)
{
	/** "name:tag" headers, the tag standing for the hash (and the URL's last letter when there is one). */
	auto Header = [](const std::string& Spec) {
		FCloudFileHeaderEntry Out;
		Out.DLName = FString::FromUtf8(Spec.substr(0, Spec.find(':')));
		Out.FileName = Out.DLName + TEXT(".txt");
		Out.Hash = FString::FromUtf8(std::string(40, Spec.back()));
		Out.HashType = FName(TEXT("SHA1"));
		return Out;
	};
	auto Listed = [this](const std::vector<std::string>& Specs) {
		std::string Body = "[";
		for (const std::string& Spec : Specs)
		{
			const std::string Name = Spec.substr(0, Spec.find(':'));
			const std::string Hash(40, Spec.back());
			Body += (Body.size() > 1 ? "," : "") +
				(Name.empty() ? "{\"hash\":\"" + Hash + "\",\"URL\":\"" + Backend.GetBaseUrlUtf8() + "/u" + Spec.back() + "\"}" : Entry(Name, Hash, 1));
		}
		return Body + "]";
	};
	struct FCase
	{
		const char* Name;
		std::vector<std::string> Before;
		std::vector<std::string> Held;
		FPagedQuery Page;
		std::vector<std::string> Answer;
		std::vector<std::string> Headers;
		std::vector<std::string> Contents;
		std::vector<std::string> CacheLeft;
	};
	const FCase Cases[] = {
		{"a whole list renames, rehashes, drops and adds", {"a:1", "B:1", "c:1"}, {"a", "B", "c"}, FPagedQuery(), {"b:2", "A:1", "d:1"},
			{"b:2", "A:1", "d:1"}, {"a=bytes", "B=stale", "c=bytes"}, {"B", "a"}},
		{"duplicates of one answer", {"a:1"}, {"a"}, FPagedQuery(), {"a:1", "a:2", "A:3", "e:1", "E:1"}, {"A:3", "E:1"}, {"a=stale"}, {"a"}},
		{"a first page replaces the list and deletes nothing", {"a:1", "b:1"}, {"a", "b"}, FPagedQuery(0, 5), {"b:2"}, {"b:2"},
			{"a=bytes", "b=stale"}, {"a", "b", "stray"}},
		{"a later page merges in place", {"a:1", "b:1"}, {"a", "b"}, FPagedQuery(10, 5), {"B:1", "c:2", "a:2"}, {"a:2", "B:1", "c:2"},
			{"a=stale", "b=bytes"}, {"a", "b", "stray"}},
		{"a later page updates the first of names listed twice", {"a:1", "A:2"}, {"a", "A"}, FPagedQuery(10, 5), {"A:3"}, {"A:3", "A:2"},
			{"a=stale", "A=bytes"}, {"A", "a", "stray"}},
		{"files named by their URL only are one", {}, {}, FPagedQuery(), {":1", ":2"}, {":2 u2"}, {}, {}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TArray<FCloudFileHeaderEntry>& Headers = FOnlineTitleFileKovoTestAccess::Headers(*TitleFile);
		TArray<FCloudFileContents>& Contents = FOnlineTitleFileKovoTestAccess::Contents(*TitleFile);
		Headers.Reset();
		Contents.Reset();
		std::error_code Error;
		std::filesystem::remove_all(TitleCacheDir(), Error);
		for (const std::string& Spec : Case.Before)
		{
			Headers.Add(Header(Spec));
			WriteFile(TitleCacheDir() + Spec.substr(0, Spec.find(':')), "cached");
		}
		WriteFile(TitleCacheDir() + "stray", "cached");
		for (const std::string& Name : Case.Held)
		{
			FCloudFileContents& Held = Contents.Add_GetRef(FCloudFileContents(FString::FromUtf8(Name)));
			Held.Data = ToArray("bytes");
			Held.AsyncState = ECloudFileAsyncState::Done;
		}

		ASSERT_TRUE(Enumerate(Listed(Case.Answer), Case.Page));
		std::vector<std::string> Got;
		for (const FCloudFileHeaderEntry& Listed : Headers)
		{
			Got.push_back(Utf8(Listed.DLName) + ":" + Utf8(Listed.Hash).substr(0, 1) + (Listed.URL.IsEmpty() ? "" : " u" + Utf8(Listed.URL.Right(1))));
		}
		EXPECT_EQ(Got, Case.Headers);
		Got.clear();
		for (const FCloudFileContents& Held : Contents)
		{
			Got.push_back(Utf8(Held.FileName) + (Held.Data.IsEmpty() && Held.AsyncState == ECloudFileAsyncState::NotStarted ? "=stale" : "=" + ToString(Held.Data)));
		}
		EXPECT_EQ(Got, Case.Contents);
		Got = FilesUnder(TitleCacheDir());
		std::sort(Got.begin(), Got.end());
		EXPECT_EQ(Got, Case.CacheLeft);
	}
}

TEST_F(FTitleFileTest, DownloadThatEndsAfterANewListDroppedItsFileIsNotUsed)
{
	const std::string Bytes = "listed once";
	ASSERT_TRUE(Enumerate("[" + Entry("late", Sha1Of(Bytes), Bytes.size()) + "]"));
	Backend.SetReply("GET", ListPath + "/late", Binary("not what was listed").Held());
	ASSERT_TRUE(TitleFile->ReadFile(TEXT("late")));
	ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
	ASSERT_TRUE(Enumerate("[]"));
	const int32 Before = Events.Reads.Num();
	ASSERT_TRUE(Backend.ReleaseHeld());
	ASSERT_TRUE(Pump([&] { return Events.Reads.Num() > Before; }));
	EXPECT_FALSE(Events.Reads.Last().Key);
	TArray<uint8> Contents = ToArray("untouched");
	EXPECT_TRUE(!TitleFile->GetFileContents(TEXT("late"), Contents) || Contents.Num() == 0);
	EXPECT_FALSE(Exists(TitleCacheDir() + "late"));
}

TEST_F(FTitleFileTest, HostileNamesNeverTouchAFileOutsideTheCache)
{
	const std::string Bytes = "payload";
	const std::string Hash = Sha1Of(Bytes);
	const std::vector<std::string> Names = {"..%2F..%2Fescape", "../../escape", "sub/dir", "back\\\\slash", "..", ".", "dots..",
		"trail.", "c:stream", "ctl\\u0001x", std::string(300, 'n'), "ok-name_1.bin"};
	std::string List = "[";
	for (const std::string& Name : Names)
	{
		List += (List.size() > 1 ? "," : "") + Entry(Name, Hash, Bytes.size());
	}
	ASSERT_TRUE(Enumerate(List + "]"));
	ASSERT_EQ(Headers().Num(), static_cast<int32>(Names.size()));
	Backend.SetPrefixReply("GET", ListPath + "/", Binary(Bytes));
	// A file at the root that an escaping name would hit.
	WriteFile(TempRoot + "/escape", "victim");

	for (const FCloudFileHeaderEntry& Header : Headers())
	{
		EXPECT_TRUE(Read(Header.DLName)) << Utf8(Header.DLName);
		FString Path;
		FString Error;
		EXPECT_EQ(FOnlineTitleFileKovo::GetTitleFileCachePath(Header.DLName, Path, Error), Header.DLName == TEXT("ok-name_1.bin")) << Utf8(Header.DLName);
	}
	// Every name went to the backend as one path segment.
	const std::vector<FLoopbackRequest> Downloads = RequestsTo(Backend, "GET", ListPath + "/");
	EXPECT_EQ(Downloads.size(), Names.size());
	for (const FLoopbackRequest& Request : Downloads)
	{
		const std::string Segment = Request.Path.substr(ListPath.size() + 1);
		EXPECT_EQ(Segment.find('/'), std::string::npos) << Request.Path;
		EXPECT_TRUE(Segment != "." && Segment != ".." && !Segment.empty()) << Request.Path;
	}
	EXPECT_EQ(ReadFileBytes(TempRoot + "/escape"), "victim");
	std::vector<std::string> Files = FilesUnder(TempRoot);
	std::sort(Files.begin(), Files.end());
	const std::string CacheRel = std::filesystem::relative(TitleCacheDir(), TempRoot).generic_string();
	std::vector<std::string> Expected = {"escape", CacheRel + "/ok-name_1.bin"};
	std::sort(Expected.begin(), Expected.end());
	EXPECT_EQ(Files, Expected);

	// Pruning leaves alone what it could not have written.
	WriteFile(TitleCacheDir() + "weird name.", "x");
	ASSERT_TRUE(Enumerate("[]"));
	EXPECT_TRUE(Exists(TitleCacheDir() + "weird name."));
	EXPECT_FALSE(Exists(TitleCacheDir() + "ok-name_1.bin"));
}

TEST_F(FTitleFileTest, CacheOffAlwaysDownloadsAndWritesNothing)
{
	FOnlineTitleFileKovoTestAccess::CacheFiles(*TitleFile) = false;
	const std::string Bytes = "server bytes";
	ASSERT_TRUE(Enumerate("[" + Entry("f", Sha1Of(Bytes), Bytes.size()) + "]"));
	Backend.SetReply("GET", ListPath + "/f", Binary(Bytes));
	EXPECT_TRUE(Read(TEXT("f")));
	EXPECT_TRUE(Read(TEXT("f")));
	EXPECT_EQ(Backend.CountRequests("GET", ListPath + "/f"), 2u);
	EXPECT_FALSE(Exists(TitleCacheDir() + "f"));
}

TEST_F(FTitleFileTest, PreUnloadCancelsAndShutdownWaitsForLoads)
{
	const std::string Bytes = "abc";
	ASSERT_TRUE(Enumerate("[" + Entry("slow", Sha1Of(Bytes), Bytes.size()) + "," + Entry("cached", Sha1Of(Bytes), Bytes.size()) + "]"));
	Backend.SetReply("GET", ListPath + "/slow", Binary(Bytes).WithDelay(std::chrono::seconds(5)));
	ASSERT_TRUE(TitleFile->ReadFile(TEXT("slow")));
	const int32 Before = Events.Reads.Num();
	ASSERT_TRUE(Pump([&] { return Backend.CountRequests("GET", ListPath + "/slow") == 1; }));
	TitleFile->PreUnload();
	ASSERT_TRUE(Pump([&] { return Events.Reads.Num() > Before; }));
	EXPECT_FALSE(Events.Reads.Last().Key);
	EXPECT_EQ(FOnlineTitleFileKovoTestAccess::DownloadsUnderWay(*TitleFile), 0);
	EXPECT_TRUE(TitleFile->ClearFile(TEXT("slow")));

	// A load still held by the pool when the service goes: it is finished, not left writing.
	WriteFile(TitleCacheDir() + "cached", Bytes);
	TSharedPtr<FOnlineTitleFileKovo, ESPMode::ThreadSafe> Standalone = MakeShared<FOnlineTitleFileKovo, ESPMode::ThreadSafe>(Subsystem.Get());
	FOnlineTitleFileKovoTestAccess::Headers(*Standalone) = Headers();
	GThreadPool->SetPaused(true);
	ASSERT_TRUE(Standalone->ReadFile(TEXT("cached")));
	EXPECT_EQ(FOnlineTitleFileKovoTestAccess::LoadsUnderWay(*Standalone), 1);
	Standalone.Reset();
	GThreadPool->SetPaused(false);
}

TEST(TitleFileKovoHelpers, UrlQueriesAreRedactedAndOriginsCompared)
{
	EXPECT_EQ(Utf8(CloudFileKovo::RedactUrlQueries(TEXT("{\"URL\":\"https://h/x?sig=1\",\"b\":\"http://a:1/p#frag\"} no url"))),
		"{\"URL\":\"https://h/x?...\",\"b\":\"http://a:1/p?...\"} no url");
	CloudFileKovo::FUrlOrigin A;
	CloudFileKovo::FUrlOrigin B;
	ASSERT_TRUE(CloudFileKovo::ParseUrlOrigin(TEXT("HTTPS://Host.Example/a"), A));
	ASSERT_TRUE(CloudFileKovo::ParseUrlOrigin(TEXT("https://host.example:443/b?c"), B));
	EXPECT_TRUE(A == B);
	ASSERT_TRUE(CloudFileKovo::ParseUrlOrigin(TEXT("http://[::1]:8080/"), B));
	EXPECT_EQ(B.Port, 8080);
	// "@" or "\\" after the path starts is no part of the authority.
	ASSERT_TRUE(CloudFileKovo::ParseUrlOrigin(TEXT("https://host.example/p\\q@evil.example/"), B));
	EXPECT_TRUE(A == B);
	for (const TCHAR* Bad : {TEXT("file:///etc/passwd"), TEXT("ftp://h/"), TEXT("//h/x"), TEXT("http:///x"), TEXT("http://h:99999/"), TEXT("http://h:1x/"),
			 TEXT("https://host.example@evil.example/"), TEXT("https://host.example\\@evil.example/"), TEXT("https://u:p@host.example/"),
			 TEXT("https://host.example\\evil.example/")})
	{
		EXPECT_FALSE(CloudFileKovo::ParseUrlOrigin(Bad, B)) << Utf8(Bad);
	}
}

// A title file list read on the pool is the list read in place, with either hash the platform
// checks: same headers, events, warnings and errors.
TEST_F(FTitleFileTest, AListReadOffTheGameThreadIsAppliedAsOneReadInPlace)
{
	std::string Big = "[";
	for (int Index = 0; Index < 200; ++Index)
	{
		Big += Entry("file" + std::to_string(Index), std::string(40, "abcdef"[Index % 6]), Index * 10,
			Index % 3 ? std::string() : ",\"hash256\":\"" + std::string(64, "0123456789"[Index % 10]) + "\"") + ",";
		Big += Index % 25 ? std::string() : "{\"uniqueFilename\":\"nohash" + std::to_string(Index) + "\"},\"text\",";
	}
	Big += "{\"hash256\":\"" + std::string(64, 'c') + "\",\"uniqueFilename\":\"sha256only\"}," + Entry("FILE7", std::string(40, 'f'), 1) + "]";
	const std::pair<const char*, std::string> Answers[] = {{"a list", Big}, {"no file", R"({"error":"none"})"}, {"no list", "12"}};
	for (const bool bSha256 : {false, true})
	{
		FOnlineTitleFileKovoTestAccess::SetSupportsSha256(*TitleFile, bSha256);
		for (const auto& [Name, Body] : Answers)
		{
			SCOPED_TRACE(std::string(Name) + (bSha256 ? " with SHA-256" : ""));
			Backend.SetReply("GET", ListPath, FLoopbackReply::Json(200, Body));
			const TArray<FString> Transcript = KovoAnswerReadTests::ExpectReadBothWaysAlike(*Subsystem, Log,
				{[this] {
					 Events.Enumerations.Reset();
					 FOnlineTitleFileKovoTestAccess::Headers(*TitleFile).Reset();
				 },
					[this] { TitleFile->EnumerateFiles(); }, [this] { return Events.Enumerations.Num() == 1; },
					[this] {
						TArray<FString> Out;
						Out.Add(Events.Enumerations[0] ? TEXT("ok") : TEXT("failed"));
						for (const FCloudFileHeaderEntry& Header : Headers())
						{
							Out.Add(FString::Printf(TEXT("%s %s %s %s %d %s"), *Header.DLName, *Header.FileName, *Header.Hash, *Header.HashType.ToString(),
								Header.FileSize, *Header.URL));
						}
						return Out;
					}});
			ASSERT_GT(Transcript.Num(), 1);
			EXPECT_EQ(Utf8(Transcript[0]), Name == Answers[0].first ? "ok" : "failed");
			if (Name == Answers[0].first)
			{
				EXPECT_EQ(Utf8(Transcript[1]), bSha256 ? "file0 file0.txt " + std::string(64, '0') + " SHA256 0 " : "file0 file0.txt " + std::string(40, 'a') + " SHA1 0 ");
			}
		}
	}
	EXPECT_TRUE(Log.HasLine(TEXT("EnumerateFiles: 3 more entries did not read (8 in all)."), ELogVerbosity::Warning));
}
} // namespace CloudFileKovoTests
