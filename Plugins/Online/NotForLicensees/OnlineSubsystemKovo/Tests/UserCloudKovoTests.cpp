// The user cloud against the loopback backend and a real cloud folder: listing, reads through
// the cache, writes with progress and cancel, deletes, usage, clearing, and hostile ids and names.
#include "CloudFileKovoTestFixtures.h"

#include "AnswerReadTestFixtures.h"
#include "CloudFileKovoHelpers.h"

namespace CloudFileKovoTests
{
namespace
{
// A list request goes to this path itself and a file's request to this path plus a slash and the
// name. The last segment is the id that User prints.
const std::string UserPath = "/qo/api/cloudstorage/user/acct1";

// Length is pasted in without quotes, so "1.9" arrives as the JSON number 1.9. Name and Hash are
// not escaped, so they must not hold quotes or backslashes.
std::string FileEntry(const std::string& Name, const std::string& Hash, const std::string& Length)
{
	return "{\"filename\":\"" + Name + "\",\"hash\":\"" + Hash + "\",\"length\":" + Length + "}";
}

/** Records every delegate of the user-cloud interface. */
struct FCloudEvents
{
	// One shape serves every delegate. Bind fills it by position, so the field order matters, and
	// fields a delegate does not supply keep their defaults.
	struct FEvent
	{
		bool bOk = false;
		FString User;
		FString File;
		// Bytes sent for a progress event, bytes used for a usage event, and 0 for the others.
		int64 Number = 0;
		TOptional<int64> Total;
	};
	TArray<FEvent> Enumerations, Reads, Writes, Progress, Cancels, Deletes, Usage;

	// The lambdas capture this, so the recorder must stay at the same address for as long as the
	// cloud can fire its delegates.
	void Bind(IOnlineUserCloud& Cloud)
	{
		Cloud.AddOnEnumerateUserFilesCompleteDelegate_Handle(FOnEnumerateUserFilesCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& User) { Enumerations.Add({bOk, User.ToString()}); }));
		Cloud.AddOnReadUserFileCompleteDelegate_Handle(FOnReadUserFileCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& User, const FString& File) { Reads.Add({bOk, User.ToString(), File}); }));
		Cloud.AddOnWriteUserFileCompleteDelegate_Handle(FOnWriteUserFileCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& User, const FString& File) { Writes.Add({bOk, User.ToString(), File}); }));
		// Progress carries no result, so bOk is recorded as true and says nothing here; the byte
		// count goes to Number.
		Cloud.AddOnWriteUserFileProgressDelegate_Handle(FOnWriteUserFileProgressDelegate::CreateLambda(
			[this](int32 Sent, const FUniqueNetId& User, const FString& File) { Progress.Add({true, User.ToString(), File, Sent}); }));
		Cloud.AddOnWriteUserFileCanceledDelegate_Handle(FOnWriteUserFileCanceledDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& User, const FString& File) { Cancels.Add({bOk, User.ToString(), File}); }));
		Cloud.AddOnDeleteUserFileCompleteDelegate_Handle(FOnDeleteUserFileCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& User, const FString& File) { Deletes.Add({bOk, User.ToString(), File}); }));
		// Usage names no file. The empty string only holds the place, so that Used lands in Number
		// and Total in its own field.
		Cloud.AddOnRequestUsageInfoCompleteDelegate_Handle(FOnRequestUsageInfoCompleteDelegate::CreateLambda(
			[this](bool bOk, const FUniqueNetId& User, int64 Used, const TOptional<int64>& Total) { Usage.Add({bOk, User.ToString(), FString(), Used, Total}); }));
	}
};

// The helpers share one pattern: note the event count, start the operation, pump until the count
// rises, then return the flag of the newest event. Counting from a snapshot works both for answers
// given inside the call and for those that come frames later.
class FUserCloudTest : public FCloudFilesTest
{
protected:
	void SetUp() override
	{
		FCloudFilesTest::SetUp();
		// A fatal failure in the base set-up returns only from that function, so it is checked
		// here before UserCloud is dereferenced.
		if (!HasFatalFailure())
		{
			Events.Bind(*UserCloud);
		}
	}

	bool Enumerate(FLoopbackReply Reply)
	{
		Backend.QueueReply("GET", UserPath, std::move(Reply));
		// The snapshot must come before the call, because a refused request fires its delegate
		// before EnumerateUserFiles returns.
		const int32 Before = Events.Enumerations.Num();
		UserCloud->EnumerateUserFiles(User);
		EXPECT_TRUE(Pump([&] { return Events.Enumerations.Num() > Before; }));
		// The count is tested again because Pump can give up; without it, Last() could run on an
		// empty array.
		return Events.Enumerations.Num() > Before && Events.Enumerations.Last().bOk;
	}

	// The result is taken from the delegate, not from the return value of ReadUserFile, so a
	// download that starts well and then fails gives false.
	bool Read(const FString& File, const FUniqueNetId& Who)
	{
		const int32 Before = Events.Reads.Num();
		UserCloud->ReadUserFile(Who, File);
		EXPECT_TRUE(Pump([&] { return Events.Reads.Num() > Before; }));
		return Events.Reads.Num() > Before && Events.Reads.Last().bOk;
	}
	bool Read(const FString& File) { return Read(File, User); }

	bool Write(const FString& File, const std::string& Bytes)
	{
		// The interface takes the contents by non-const reference, so they need a named array.
		TArray<uint8> Data = ToArray(Bytes);
		const int32 Before = Events.Writes.Num();
		UserCloud->WriteUserFile(User, File, Data);
		EXPECT_TRUE(Pump([&] { return Events.Writes.Num() > Before; }));
		return Events.Writes.Num() > Before && Events.Writes.Last().bOk;
	}

	// Returns a copy of the list as it stands now; a later listing does not change an array
	// already taken.
	TArray<FCloudFileHeaderEntry> Headers(const FUniqueNetId& Who)
	{
		TArray<FCloudFileHeaderEntry> Files;
		UserCloud->GetUserFileList(Who, Files);
		return Files;
	}
	TArray<FCloudFileHeaderEntry> Headers() { return Headers(User); }

	FStringNetId User{FString(AccountId)};
	FCloudEvents Events;
};
} // namespace

TEST_F(FUserCloudTest, ListingReplacesHeadersAndPrunesTheCache)
{
	// Differs from the listed "save.sav" only in case, so the pruning has to keep it, while
	// "old.sav" matches no listed name.
	WriteFile(UserCacheDir() + "SAVE.SAV", "kept");
	WriteFile(UserCacheDir() + "old.sav", "stale");
	// Five elements give three headers: the object without a hash and the bare 3 are skipped, and
	// the second "save.sav" is added rather than merged with the first. The spaces around the
	// brackets must not matter.
	ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, " [" + FileEntry("save.sav", std::string(40, 'a'), "1.9") + "," +
		FileEntry("big", std::string(40, 'b'), "16777217") + ",{\"filename\":\"nohash\"},3," + FileEntry("save.sav", std::string(40, 'c'), "2") + "] ")));
	EXPECT_EQ(RequestsTo(Backend, "GET", UserPath).back().GetHeader("Authorization"), "bearer " + Utf8(UserToken));
	TArray<FCloudFileHeaderEntry> Files = Headers();
	ASSERT_EQ(Files.Num(), 3);
	// The listed 1.9 is cut to 1, not rounded to 2.
	EXPECT_EQ(Files[0].FileSize, 1);
	// 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold, so a size that
	// passed through a float would come out as 16777216.
	EXPECT_EQ(Files[1].FileSize, 16777217);
	EXPECT_EQ(Utf8(Files[2].Hash), std::string(40, 'c'));
	EXPECT_TRUE(Files[0].DLName == Files[0].FileName && Files[0].HashType.IsNone() && Files[0].URL.IsEmpty());
	EXPECT_TRUE(Log.HasLine(TEXT("Invalid file entry hash= dlname=nohash filename=nohash"), ELogVerbosity::Warning));
	EXPECT_TRUE(Exists(UserCacheDir() + "SAVE.SAV"));
	EXPECT_FALSE(Exists(UserCacheDir() + "old.sav"));

	// Failures and empty answers keep what is known; a single object is a list of one.
	WriteFile(UserCacheDir() + "stray", "x");
	EXPECT_FALSE(Enumerate(FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.x", "down", 1))));
	EXPECT_FALSE(Enumerate(FLoopbackReply::Text(200, "{broken", "text/plain")));
	EXPECT_EQ(Headers().Num(), 3);
	EXPECT_TRUE(Log.HasLine(TEXT("EnumerateUserFiles request failed. Invalid response payload=[{broken]"), ELogVerbosity::Warning));
	// An empty body counts as success and empties the header list, but it does not prune: "stray"
	// is still in the cache folder afterwards.
	EXPECT_TRUE(Enumerate(FLoopbackReply::Text(200, "", "text/plain")));
	EXPECT_EQ(Headers().Num(), 0);
	EXPECT_TRUE(Exists(UserCacheDir() + "stray"));
	// A real list does prune. Neither "stray" nor "SAVE.SAV" is named "only", so both cached files
	// go.
	EXPECT_TRUE(Enumerate(FLoopbackReply::Json(200, FileEntry("only", std::string(40, 'd'), "4"))));
	ASSERT_EQ(Headers().Num(), 1);
	EXPECT_FALSE(Exists(UserCacheDir() + "stray"));
	EXPECT_FALSE(Exists(UserCacheDir() + "SAVE.SAV"));

	// A second listing for the same user while one runs is refused; another user is not blocked.
	Backend.QueueReply("GET", UserPath, FLoopbackReply::Json(200, "[]").WithDelay(std::chrono::milliseconds(200)));
	UserCloud->EnumerateUserFiles(User);
	const int32 Before = Events.Enumerations.Num();
	// A separate id object with the same text is used, so the match with the running listing is by
	// value and not by object.
	UserCloud->EnumerateUserFiles(FStringNetId(FString(AccountId)));
	// No pump comes before this check: the refusal has to arrive inside the call, while the
	// delayed first listing is still open.
	ASSERT_EQ(Events.Enumerations.Num(), Before + 1);
	EXPECT_FALSE(Events.Enumerations.Last().bOk);
	EXPECT_TRUE(Log.HasLine(TEXT("Already pending for user=acct1"), ELogVerbosity::Warning));
	// The refusal must not disturb the first listing, which still ends with its own successful
	// event.
	ASSERT_TRUE(Pump([&] { return Events.Enumerations.Num() == Before + 2; }));
	EXPECT_TRUE(Events.Enumerations.Last().bOk);
}

TEST_F(FUserCloudTest, AListIsOneJsonValueNotEntriesStrungTogether)
{
	// Puts a known entry in the list, so that a wrongly accepted answer would be seen to replace
	// it.
	ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, "[" + FileEntry("kept", std::string(40, 'a'), "1") + "]")));
	// Two entries without brackets are no JSON value: the list as it stood stays.
	const std::string Strung = FileEntry("a", std::string(40, 'b'), "1") + "," + FileEntry("b", std::string(40, 'c'), "2");
	EXPECT_FALSE(Enumerate(FLoopbackReply::Text(200, " " + Strung + "\n", "text/plain")));
	ASSERT_EQ(Headers().Num(), 1);
	EXPECT_EQ(Utf8(Headers()[0].FileName), "kept");
	// The logged payload is the body without its outer white space, set in square brackets.
	// Answers that parse but list nothing are logged without the brackets, as the next test
	// expects.
	EXPECT_TRUE(Log.HasLine(*(TEXT("EnumerateUserFiles request failed. Invalid response payload=[") + FString(Strung.c_str()) + TEXT("]")), ELogVerbosity::Warning));
	// White space alone is an empty list.
	EXPECT_TRUE(Enumerate(FLoopbackReply::Text(200, " \r\n\t", "text/plain")));
	EXPECT_EQ(Headers().Num(), 0);
}

TEST_F(FUserCloudTest, AnAnswerThatIsNoListKeepsTheListAndTheCache)
{
	// The list and the cached file both exist beforehand, because accepting any of the answers
	// below as an empty list would wipe both.
	ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, "[" + FileEntry("evening.sav", std::string(40, 'a'), "1") + "]")));
	WriteFile(UserCacheDir() + "evening.sav", "saved a second ago");
	// A gateway's page that happens to be JSON, or an object that is no file, lists nothing.
	const char* const Answers[] = {"\"chaos\"", "3", "true", "null", "{}", R"({"value":[{"filename":"x","hash":"y"}]})", R"({"length":4})"};
	for (const char* Answer : Answers)
	{
		SCOPED_TRACE(Answer);
		// The status is 200 and the body is valid JSON, so only its shape can cause the refusal.
		// The object with "value" shows that a list nested inside another object is not searched
		// for.
		EXPECT_FALSE(Enumerate(FLoopbackReply::Json(200, Answer)));
		ASSERT_EQ(Headers().Num(), 1);
		EXPECT_EQ(Utf8(Headers()[0].FileName), "evening.sav");
		EXPECT_TRUE(Exists(UserCacheDir() + "evening.sav"));
		EXPECT_TRUE(Log.HasLine(*(TEXT("EnumerateUserFiles request failed. Invalid response payload=") + FString(Answer)), ELogVerbosity::Warning));
	}
	// One object that is a file is still a list of that one file.
	EXPECT_TRUE(Enumerate(FLoopbackReply::Json(200, FileEntry("evening.sav", std::string(40, 'a'), "1"))));
	EXPECT_EQ(Headers().Num(), 1);
	// The cached bytes do not have the listed hash, yet the file stays: pruning goes by name
	// alone, and the hash matters only when the file is read.
	EXPECT_TRUE(Exists(UserCacheDir() + "evening.sav"));
}

TEST_F(FUserCloudTest, ReadsUseTheVerifiedCacheAndCheckDownloads)
{
	const std::string Bytes = BinaryBytes(70000, 5);
	std::string Upper = Sha1Of(Bytes);
	for (char& C : Upper)
	{
		// The cast to unsigned char is needed because std::toupper is undefined for negative char
		// values.
		C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
	}
	Backend.SetReply("GET", UserPath + "/Save.sav", Binary(Bytes));

	// A cached copy without a list is not trusted: downloaded and written back.
	WriteFile(UserCacheDir() + "Save.sav", "unverified");
	EXPECT_TRUE(Read(TEXT("Save.sav")));
	EXPECT_EQ(Backend.CountRequests("GET", UserPath + "/Save.sav"), 1u);
	EXPECT_EQ(ReadFileBytes(UserCacheDir() + "Save.sav"), Bytes);

	// With a list naming its hash (any case) the cached copy is used at once, no request.
	ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, "[" + FileEntry("Save.sav", Upper, std::to_string(Bytes.size())) + "]")));
	const int32 Before = Events.Reads.Num();
	// The name differs in case from the list and the cached file. The event is checked without
	// pumping and the request count stays at 1, so the answer came from the cache inside this
	// call.
	EXPECT_TRUE(UserCloud->ReadUserFile(User, TEXT("save.SAV")));
	ASSERT_EQ(Events.Reads.Num(), Before + 1);
	EXPECT_TRUE(Events.Reads.Last().bOk);
	EXPECT_EQ(Backend.CountRequests("GET", UserPath + "/Save.sav"), 1u);
	TArray<uint8> Contents;
	ASSERT_TRUE(UserCloud->GetFileContents(User, TEXT("SAVE.sav"), Contents));
	EXPECT_EQ(ToString(Contents), Bytes);

	// A download that does not match the listed hash fails and is neither kept nor cached.
	WriteFile(UserCacheDir() + "Save.sav", "corrupt");
	Backend.SetReply("GET", UserPath + "/Save.sav", Binary("tampered"));
	EXPECT_FALSE(Read(TEXT("Save.sav")));
	// The lookup still succeeds, but with no bytes: the failed read leaves an entry whose contents
	// are empty. A name that was never read gives false instead, as the last check shows.
	ASSERT_TRUE(UserCloud->GetFileContents(User, TEXT("Save.sav"), Contents));
	EXPECT_EQ(Contents.Num(), 0);
	EXPECT_EQ(ReadFileBytes(UserCacheDir() + "Save.sav"), "corrupt");

	// Refusals answer at once.
	const size_t Sent = Backend.GetRequestCount();
	for (const TCHAR* Name : {TEXT(""), TEXT("a b")})
	{
		EXPECT_FALSE(UserCloud->ReadUserFile(User, Name));
	}
	EXPECT_FALSE(UserCloud->ReadUserFile(FStringNetId(), TEXT("x")));
	// Five events since Before: the cached read, the mismatched download, the two bad names and
	// the empty id. Refusals fire the delegate too.
	EXPECT_EQ(Events.Reads.Num(), Before + 5);
	EXPECT_EQ(Backend.GetRequestCount(), Sent);
	EXPECT_FALSE(UserCloud->GetFileContents(User, TEXT("never"), Contents));
}

// Checks what a request that is refused at the start leaves behind. An entry stuck in progress
// would block later reads, writes and clearing of that file.
TEST_F(FUserCloudTest, RefusedReadDoesNotLeaveTheFileInProgress)
{
	// Nobody logged in: the subsystem refuses the request.
	Identity->RemoveUser(AccountId);
	const FStringNetId& Stranger = User;
	const int32 Before = Events.Reads.Num();
	EXPECT_FALSE(UserCloud->ReadUserFile(Stranger, TEXT("file.sav")));
	ASSERT_EQ(Events.Reads.Num(), Before + 1);
	EXPECT_TRUE(Log.HasLine(TEXT("Invalid user auth for id=acct1. Need to login first"), ELogVerbosity::Warning));
	// ClearFile gives false for a file in progress and for one with no entry, so true means the
	// refused read left an entry that is no longer in progress.
	EXPECT_TRUE(UserCloud->ClearFile(Stranger, TEXT("file.sav")));
	TArray<uint8> Data = ToArray("x");
	EXPECT_FALSE(UserCloud->WriteUserFile(Stranger, TEXT("file.sav"), Data));
	// The refused write also leaves an entry that can be cleared, after which neither files nor
	// writes are pending.
	EXPECT_TRUE(UserCloud->ClearFiles(Stranger));
	EXPECT_EQ(FOnlineUserCloudKovoTestAccess::PendingFiles(*UserCloud), 0);
	EXPECT_EQ(FOnlineUserCloudKovoTestAccess::PendingWrites(*UserCloud), 0);
}

TEST_F(FUserCloudTest, WritesReportProgressAndCanBeCancelled)
{
	const std::string Bytes = BinaryBytes(300000, 1);
	Backend.SetReply("PUT", UserPath + "/slot1", FLoopbackReply::Json(200, "{}"));
	ASSERT_TRUE(Write(TEXT("slot1"), Bytes));
	std::vector<FLoopbackRequest> Puts = RequestsTo(Backend, "PUT", UserPath + "/slot1");
	ASSERT_EQ(Puts.size(), 1u);
	EXPECT_EQ(Puts[0].Body, Bytes);
	EXPECT_EQ(ReadFileBytes(UserCacheDir() + "slot1"), Bytes);
	ASSERT_GT(Events.Progress.Num(), 0);
	// The last progress event reports the whole size, 300000, so a caller can take it as the end
	// of the upload.
	EXPECT_EQ(Events.Progress.Last().Number, static_cast<int64>(Bytes.size()));
	TArray<FCloudFileHeaderEntry> Files = Headers();
	// No listing was made in this test: a successful write adds the header itself, with the hash
	// and size of the bytes written.
	ASSERT_EQ(Files.Num(), 1);
	EXPECT_EQ(Utf8(Files[0].Hash), Sha1Of(Bytes));
	EXPECT_EQ(Files[0].FileSize, static_cast<int32>(Bytes.size()));

	// A failed write keeps the earlier good contents.
	Backend.SetReply("PUT", UserPath + "/slot1", FLoopbackReply::Json(500, MakeErrorBody("errors.com.dravikgames.x", "full", 1)));
	// The name in another case means the same file, so this failure could have spoiled the bytes
	// and the header of "slot1"; both must still describe the first write.
	EXPECT_FALSE(Write(TEXT("SLOT1"), "newer"));
	TArray<uint8> Contents;
	ASSERT_TRUE(UserCloud->GetFileContents(User, TEXT("slot1"), Contents));
	EXPECT_EQ(ToString(Contents), Bytes);
	EXPECT_EQ(Utf8(Headers()[0].Hash), Sha1Of(Bytes));

	// A held write: a read, write or delete of the same file is refused while it runs; a cancel
	// spelled in another case finds nothing; the real cancel stops every callback.
	Backend.SetReply("PUT", UserPath + "/slot2", FLoopbackReply::Json(200, "{}").WithDelay(std::chrono::seconds(10)));
	TArray<uint8> Data = ToArray(Bytes);
	ASSERT_TRUE(UserCloud->WriteUserFile(User, TEXT("slot2"), Data));
	// Waits until the PUT has reached the backend, so the checks below meet a request that is
	// truly under way. The ten second delay keeps it open through all of them.
	ASSERT_TRUE(Pump([&] { return Backend.CountRequests("PUT", UserPath + "/slot2") == 1; }));
	// The in-progress check ignores case, unlike the cancel further down, which needs the exact
	// spelling.
	EXPECT_FALSE(UserCloud->ReadUserFile(User, TEXT("SLOT2")));
	EXPECT_FALSE(UserCloud->WriteUserFile(User, TEXT("slot2"), Data));
	EXPECT_FALSE(UserCloud->DeleteUserFile(User, TEXT("slot2"), true, false));
	EXPECT_FALSE(UserCloud->ClearFile(User, TEXT("slot2")));
	// Three warnings, one each for the read, the write and the delete; ClearFile refuses without
	// logging this line.
	EXPECT_EQ(Log.CountLines(TEXT("File request already pending for user=acct1"), ELogVerbosity::Warning), 3);
	UserCloud->CancelWriteUserFile(User, TEXT("SLOT2"));
	ASSERT_EQ(Events.Cancels.Num(), 1);
	// Cancelling a name that has no write still fires the delegate, with false, and leaves the
	// real write running.
	EXPECT_FALSE(Events.Cancels.Last().bOk);
	UserCloud->CancelWriteUserFile(User, TEXT("slot2"));
	ASSERT_EQ(Events.Cancels.Num(), 2);
	EXPECT_TRUE(Events.Cancels.Last().bOk);
	// Both counts are taken after the cancel. Any write or progress event in the next five frames
	// would come from the cancelled request.
	const int32 Writes = Events.Writes.Num();
	const int32 Progress = Events.Progress.Num();
	PumpFrames(5);
	EXPECT_EQ(Events.Writes.Num(), Writes);
	EXPECT_EQ(Events.Progress.Num(), Progress);
	// The file is not left in progress and a new write goes at once.
	EXPECT_TRUE(UserCloud->ClearFile(User, TEXT("slot2")));
	Backend.SetReply("PUT", UserPath + "/slot2", FLoopbackReply::Json(200, "{}"));
	// An empty file is a valid write: it gets a header with a hash and size 0. The list then holds
	// two entries, so the cancelled write left no extra one.
	EXPECT_TRUE(Write(TEXT("slot2"), ""));
	Files = Headers();
	ASSERT_EQ(Files.Num(), 2);
	EXPECT_EQ(Utf8(Files[1].Hash), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
	EXPECT_EQ(Files[1].FileSize, 0);
}

TEST_F(FUserCloudTest, DeletesUsageAndClearing)
{
	const std::string Bytes = "game state";
	ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, "[" + FileEntry("a", Sha1Of("1"), "1") + "," + FileEntry("b", Sha1Of(Bytes), "10") + "," +
		FileEntry("c", Sha1Of("3"), "1") + "]")));
	// These bytes have the listed hash of "b", so the read below is served from the cache and
	// needs no GET reply.
	WriteFile(UserCacheDir() + "b", Bytes);
	ASSERT_TRUE(Read(TEXT("b")));

	// Local and cloud: the cache copy goes, the DELETE is sent, the last header takes b's place.
	Backend.SetReply("DELETE", UserPath + "/b", FLoopbackReply::Empty(204));
	const int32 Before = Events.Deletes.Num();
	ASSERT_TRUE(UserCloud->DeleteUserFile(User, TEXT("b"), true, true));
	// Checked before any pumping: the cached copy and the held contents go inside the call, while
	// the header waits for the backend's answer.
	EXPECT_FALSE(Exists(UserCacheDir() + "b"));
	TArray<uint8> Contents;
	EXPECT_FALSE(UserCloud->GetFileContents(User, TEXT("b"), Contents));
	ASSERT_TRUE(Pump([&] { return Events.Deletes.Num() > Before; }));
	EXPECT_TRUE(Events.Deletes.Last().bOk);
	TArray<FCloudFileHeaderEntry> Files = Headers();
	ASSERT_EQ(Files.Num(), 2);
	EXPECT_EQ(Utf8(Files[1].FileName), "c");

	// A failed cloud delete keeps the header.
	Backend.SetReply("DELETE", UserPath + "/a", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.x", "no such file", 1)));
	ASSERT_TRUE(UserCloud->DeleteUserFile(User, TEXT("a"), true, false));
	ASSERT_TRUE(Pump([&] { return Events.Deletes.Num() == Before + 2; }));
	EXPECT_FALSE(Events.Deletes.Last().bOk);
	EXPECT_EQ(Headers().Num(), 2);

	// Local only: answered at once; nothing to do is refused.
	WriteFile(UserCacheDir() + "c", "3");
	// Only the cached copy goes. The header of "c" stays, which is why two headers are still
	// counted at the end of the test.
	EXPECT_TRUE(UserCloud->DeleteUserFile(User, TEXT("c"), false, true));
	EXPECT_FALSE(Exists(UserCacheDir() + "c"));
	EXPECT_FALSE(UserCloud->DeleteUserFile(User, TEXT("c"), false, false));
	EXPECT_TRUE(Log.HasLine(TEXT("Nothing to do. Use bShouldCloudDelete and/or bShouldLocallyDelete"), ELogVerbosity::Warning));
	// With caching off there is no local copy to act on, so a purely local delete is refused. The
	// flag is set back because the clearing checks below need the cache.
	FOnlineUserCloudKovoTestAccess::CacheFiles(*UserCloud) = false;
	EXPECT_FALSE(UserCloud->DeleteUserFile(User, TEXT("c"), false, true));
	FOnlineUserCloudKovoTestAccess::CacheFiles(*UserCloud) = true;
	// Five events since Before: "b", the failed "a", the local "c", the call with nothing to do
	// and the one with caching off.
	EXPECT_EQ(Events.Deletes.Num(), Before + 5);

	// Usage: exact integers, fractions truncated toward zero, a missing total left unset.
	struct FCase
	{
		std::string Body;
		bool bOk;
		int64 Used;
		TOptional<int64> Total;
	};
	// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that integers are read
	// exactly. 1.9 gives 1 and -2.7 gives -2, not -3. Without totalUsed the request fails, and
	// then even a total that was sent is left unset.
	const FCase Cases[] = {
		{"{\"totalStorage\":10737418240,\"totalUsed\":9007199254740993}", true, 9007199254740993LL, 10737418240LL},
		{"{\"totalStorage\":5,\"totalUsed\":1.9}", true, 1, 5},
		{"{\"totalUsed\":-2.7}", true, -2, TOptional<int64>()},
		{"{\"totalStorage\":5}", false, 0, TOptional<int64>()},
		{"", false, 0, TOptional<int64>()},
	};
	for (const FCase& Case : Cases)
	{
		// The replies are queued up front and used in order, one for each request, so the index in
		// the loop below picks the matching case.
		Backend.QueueReply("GET", "/qo/api/cloudstorage/storage/acct1/info", FLoopbackReply::Json(200, Case.Body));
	}
	for (int32 Index = 0; Index < static_cast<int32>(std::size(Cases)); ++Index)
	{
		const int32 UsageBefore = Events.Usage.Num();
		ASSERT_TRUE(UserCloud->RequestUsageInfo(User));
		ASSERT_TRUE(Pump([&] { return Events.Usage.Num() > UsageBefore; }));
		const FCase& Case = Cases[Index];
		EXPECT_EQ(Events.Usage.Last().bOk, Case.bOk) << Case.Body;
		EXPECT_EQ(Events.Usage.Last().Number, Case.Used) << Case.Body;
		EXPECT_EQ(Events.Usage.Last().Total, Case.Total) << Case.Body;
	}
	EXPECT_FALSE(UserCloud->RequestUsageInfo(FStringNetId()));

	// Clearing forgets contents, not headers or cached files.
	WriteFile(UserCacheDir() + "a", "1");
	ASSERT_TRUE(Read(TEXT("a")));
	EXPECT_TRUE(UserCloud->ClearFiles(User));
	// The second call finds nothing left to clear and gives false; so does ClearFile for a file
	// whose entry is gone.
	EXPECT_FALSE(UserCloud->ClearFiles(User));
	EXPECT_FALSE(UserCloud->ClearFile(User, TEXT("a")));
	EXPECT_EQ(Headers().Num(), 2);
	EXPECT_TRUE(Exists(UserCacheDir() + "a"));
}

TEST_F(FUserCloudTest, HostileIdsAndNamesTouchNoFileOutsideTheFolders)
{
	// Stands outside the user's cache folder; its bytes and the full file listing are checked at
	// the end.
	WriteFile(TempRoot + "/victim", "keep me");
	Backend.SetPrefixReply("GET", "/qo/api/cloudstorage/user/", Binary("bytes"));
	Backend.SetPrefixReply("PUT", "/qo/api/cloudstorage/user/", FLoopbackReply::Json(200, "{}"));
	Backend.SetPrefixReply("DELETE", "/qo/api/cloudstorage/user/", FLoopbackReply::Empty(204));

	// Parent and current folder names, both kinds of separator, a colon, a trailing dot, an
	// overlong name and a control character. None may become a local path.
	const std::vector<std::string> Names = {"../../../victim", "..", ".", "dir/file", "dir\\file", "c:stream", "trail.", std::string(300, 'x'), "ctl\x01"};
	for (const std::string& Name : Names)
	{
		const FString File = FString::FromUtf8(Name);
		FString Path;
		FString Error;
		EXPECT_FALSE(FOnlineUserCloudKovo::GetLocalFilePath(User, File, Path, Error)) << Name;
		EXPECT_FALSE(Error.IsEmpty());
		// Only the local copy is given up for such a name: the write and the read still succeed
		// through the backend. A delete of the local copy alone has nothing to act on and is
		// refused.
		EXPECT_TRUE(Write(File, "bytes")) << Name;
		EXPECT_TRUE(Read(File)) << Name;
		EXPECT_FALSE(UserCloud->DeleteUserFile(User, File, false, true)) << Name;
	}
	// Ids that would climb out of the cloud folder cannot name a cache folder either; their
	// operations still reach the backend and touch no file.
	Backend.SetPrefixReply("GET", "/qo/api/cloudstorage/user/", Binary("bytes"));
	// Has the same name as the cloud file used with the ids below, so a cache path that climbed
	// out could overwrite or delete it.
	WriteFile(TempRoot + "/file", "outside");
	for (const TCHAR* Id : {TEXT(".."), TEXT("../escape"), TEXT("a/b"), TEXT("a\\b")})
	{
		const FStringNetId Hostile{FString(Id)};
		FString Path;
		FString Error;
		EXPECT_FALSE(FOnlineUserCloudKovo::GetLocalFilePath(Hostile, TEXT("file"), Path, Error)) << Utf8(Id);
		TArray<uint8> Data = ToArray("bytes");
		const int32 Before = Events.Writes.Num();
		// Called directly because the Write helper always uses User.
		ASSERT_TRUE(UserCloud->WriteUserFile(Hostile, TEXT("file"), Data)) << Utf8(Id);
		ASSERT_TRUE(Pump([&] { return Events.Writes.Num() > Before; }));
		EXPECT_TRUE(Read(TEXT("file"), Hostile)) << Utf8(Id);
		EXPECT_FALSE(UserCloud->DeleteUserFile(Hostile, TEXT("file"), false, true)) << Utf8(Id);
		// Listing is tried as well because a successful one prunes the user's cache folder, which
		// must not turn into deletes somewhere else.
		const int32 Lists = Events.Enumerations.Num();
		Backend.QueueReply("GET", "/qo/api/cloudstorage/user/" + Utf8(CloudFileKovo::EncodePathSegment(Id)), FLoopbackReply::Json(200, "[]"));
		UserCloud->EnumerateUserFiles(Hostile);
		ASSERT_TRUE(Pump([&] { return Events.Enumerations.Num() > Lists; }));
	}

	// Every id and name went to the backend as one path segment.
	for (const FLoopbackRequest& Request : Backend.GetRequests())
	{
		// rfind with position 0 tests whether the path starts with the prefix. What follows must
		// be one segment, with no raw slash and not a bare dot name.
		if (Request.Path.rfind(UserPath + "/", 0) == 0)
		{
			const std::string Segment = Request.Path.substr(UserPath.size() + 1);
			EXPECT_EQ(Segment.find('/'), std::string::npos) << Request.Path;
			EXPECT_TRUE(Segment != "." && Segment != "..") << Request.Path;
		}
	}
	EXPECT_EQ(ReadFileBytes(TempRoot + "/victim"), "keep me");
	EXPECT_EQ(ReadFileBytes(TempRoot + "/file"), "outside");
	// The order of the files is not relied on, so they are sorted. Only the two planted files may
	// exist, which also shows that no cache file was made under another name.
	std::vector<std::string> Files = FilesUnder(TempRoot);
	std::sort(Files.begin(), Files.end());
	EXPECT_EQ(Files, (std::vector<std::string>{"file", "victim"}));

	// The cache path always has a separator between the cloud folder and the id.
	FString Path;
	FString Error;
	ASSERT_TRUE(FOnlineUserCloudKovo::GetLocalFilePath(User, TEXT("Save.sav"), Path, Error));
	EXPECT_EQ(Path, FPaths::CloudDir() + TEXT("acct1/Save.sav"));
}

TEST_F(FUserCloudTest, ServerSendsAsTheClientAndCachesNothingByDefault)
{
	// Set before the second cloud is built, so that both its construction and its Init run as a
	// dedicated server.
	Subsystem->SetForceDedicated(true);
	FOnlineUserCloudKovo ServerCloud(Subsystem.Get());
	ServerCloud.Init();
	EXPECT_FALSE(FOnlineUserCloudKovoTestAccess::CacheFiles(ServerCloud));
	// The fixture's recorder is bound to UserCloud only, so this cloud needs its own.
	FCloudEvents ServerEvents;
	ServerEvents.Bind(ServerCloud);
	// The slash in the id "player/1" is sent as %2F, which keeps the id in one path segment.
	Backend.SetReply("GET", "/qo/api/cloudstorage/user/player%2F1/f", Binary("bytes"));
	ASSERT_TRUE(ServerCloud.ReadUserFile(FStringNetId(FString(TEXT("player/1"))), TEXT("f")));
	ASSERT_TRUE(Pump([&] { return ServerEvents.Reads.Num() == 1; }));
	EXPECT_TRUE(ServerEvents.Reads[0].bOk);
	std::vector<FLoopbackRequest> Got = RequestsTo(Backend, "GET", "/qo/api/cloudstorage/user/player%2F1/f");
	ASSERT_EQ(Got.size(), 1u);
	// The request carries the client's token, since the server acts for a player who is not logged
	// in on it.
	EXPECT_EQ(Got[0].GetHeader("Authorization"), "bearer " + Utf8(ClientToken));
	EXPECT_TRUE(FilesUnder(TempRoot).empty());
	Subsystem->SetForceDedicated(false);
}

// A new list drops the bytes held for a file whose hash it changed (names in any case), and only those.
TEST_F(FUserCloudTest, AListThatChangesAHashDropsOnlyThatFilesBytes)
{
	std::string List = "[";
	for (const char* Name : {"a.sav", "b.sav", "c.sav"})
	{
		// The size test is true once something follows the opening bracket, so the first entry
		// gets no comma. The listed length is 12 although "bytes of a.sav" has 14 bytes, and the
		// reads still succeed: the hash decides, not the length.
		List += (List.size() > 1 ? "," : "") + FileEntry(Name, Sha1Of(std::string("bytes of ") + Name), "12");
		Backend.SetReply("GET", UserPath + "/" + Name, Binary(std::string("bytes of ") + Name));
	}
	ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, List + "]")));
	for (const TCHAR* Name : {TEXT("a.sav"), TEXT("b.sav"), TEXT("c.sav")})
	{
		ASSERT_TRUE(Read(Name));
	}
	// "A.SAV" keeps its hash under another spelling, "b.sav" changes its hash, "C.SAV" changes
	// both, and "d.sav" is new and was never read.
	ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, "[" + FileEntry("A.SAV", Sha1Of("bytes of a.sav"), "12") + "," + FileEntry("b.sav", std::string(40, 'b'), "12") +
		"," + FileEntry("C.SAV", std::string(40, 'c'), "12") + "," + FileEntry("d.sav", std::string(40, 'd'), "12") + "]")));
	// An empty string means that the entry is still there but its bytes are gone, so
	// GetFileContents gives true with nothing in the array.
	const std::pair<const TCHAR*, const char*> Expected[] = {{TEXT("a.sav"), "bytes of a.sav"}, {TEXT("b.sav"), ""}, {TEXT("c.sav"), ""}};
	for (const auto& [Name, Bytes] : Expected)
	{
		TArray<uint8> Contents;
		ASSERT_TRUE(UserCloud->GetFileContents(User, Name, Contents)) << Utf8(Name);
		EXPECT_EQ(ToString(Contents), Bytes) << Utf8(Name);
	}
	TArray<uint8> Contents;
	EXPECT_FALSE(UserCloud->GetFileContents(User, TEXT("d.sav"), Contents));
}

// A whole list keeps, for each file it lists, one cached file of that name in any case (the first
// the folder lists that no earlier listed file took, the last moving into each taken one's place)
// and deletes the rest: the table's outcomes are those of that rule followed one file at a time.
TEST_F(FUserCloudTest, AListKeepsOneCachedFilePerListedFile)
{
	// Cached names the files placed in the folder; Listed gives the answer's entries, whose order
	// matters because each one takes a file before the next.
	struct FCase
	{
		const char* Name;
		std::vector<std::string> Cached;
		std::vector<std::string> Listed;
	};
	// In the first case "a.sav" and "B.SAV" stay, and "new.sav" finds nothing. In the second, the
	// repeated entry finds its file already taken, which must not delete it. The last two ask
	// which of several spellings stay.
	std::vector<FCase> Cases = {
		{"named in any case", {"a.sav", "B.SAV", "c.sav", "stray"}, {"A.sav", "b.sav", "new.sav"}},
		{"listed twice", {"a.sav"}, {"a.sav", "A.SAV"}},
		{"case variants, one listed", {"x.sav", "X.SAV", "x.SAV", "y"}, {"X.sav"}},
		{"case variants, two listed", {"x.sav", "X.SAV", "x.SAV", "y"}, {"x.sav", "y", "X.Sav"}},
	};
	// Many case variants of a few names, listed some times each, so that taken files move others.
	FCase Mixed{"many variants", {}, {}};
	for (int Index = 0; Index < 120; ++Index)
	{
		std::string Name = "slot" + std::to_string(Index % 9) + ".sav";
		for (size_t Letter = 0; Letter < Name.size(); ++Letter)
		{
			// The low bits of Index choose the capitals: 1 gives "Slot1.sav" and 2 gives
			// "sLot2.Sav". All 120 spellings are different.
			if ((Index >> (Letter % 5)) & 1)
			{
				Name[Letter] = static_cast<char>(std::toupper(static_cast<unsigned char>(Name[Letter])));
			}
		}
		Mixed.Cached.push_back(Name);
		// Multiples of 3 list only slot0, slot3 and slot6, with 14, 13 and 13 entries. The files
		// of the other six names all have to go.
		if (Index % 3 == 0)
		{
			Mixed.Listed.push_back(Index % 2 ? Name : "SLOT" + std::to_string(Index % 9) + ".sav");
		}
	}
	Cases.push_back(Mixed);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::error_code Error;
		// Files left by the case before would change the result. The overload with an error code
		// reports a failure instead of throwing.
		std::filesystem::remove_all(UserCacheDir(), Error);
		for (const std::string& Name : Case.Cached)
		{
			WriteFile(UserCacheDir() + Name, "cached");
		}
		// What should stay, from the folder's own order.
		TArray<FString> Left;
		// Which spelling comes first depends on the file system, so the expected result is worked
		// out from the folder's real listing and not from the order of Cached.
		IFileManager::Get().FindFiles(Left, *(FString::FromUtf8(UserCacheDir()) + TEXT("*.*")), true, false);
		std::string List = "[";
		for (const std::string& Name : Case.Listed)
		{
			List += (List.size() > 1 ? "," : "") + FileEntry(Name, std::string(40, 'e'), "1");
			const FString Listed = FString::FromUtf8(Name);
			const int32 Taken = Left.IndexOfByPredicate([&Listed](const FString& Cached) { return Cached.Equals(Listed, ESearchCase::IgnoreCase); });
			if (Taken != INDEX_NONE)
			{
				// The swap is part of the rule. With x.sav, X.SAV, x.SAV, y in that order, taking
				// "x.sav" moves y to the front, and taking "y" moves x.SAV there, so "X.Sav" takes
				// x.SAV. Removal that kept the order would have taken X.SAV.
				Left.RemoveAtSwap(Taken);
			}
		}
		// Left now holds the files no entry took, so what stays is the whole folder without them.
		// This has to be worked out before the listing below prunes the folder.
		std::vector<std::string> Kept = FilesUnder(UserCacheDir());
		for (const FString& Gone : Left)
		{
			Kept.erase(std::remove(Kept.begin(), Kept.end(), Utf8(Gone)), Kept.end());
		}
		std::sort(Kept.begin(), Kept.end());

		ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, List + "]")));
		std::vector<std::string> Got = FilesUnder(UserCacheDir());
		std::sort(Got.begin(), Got.end());
		EXPECT_EQ(Got, Kept);
		// Compares pointers, which works because Case refers to an element of Cases. This one case
		// is also checked against fixed names, so the result does not rest on the model alone.
		// "B.SAV" sorts first because capitals come before small letters.
		if (Case.Name == Cases[0].Name)
		{
			EXPECT_EQ(Got, (std::vector<std::string>{"B.SAV", "a.sav"}));
		}
	}
}

// Answers that arrive after the account logged out, or after another account logged in at the
// same local user number, touch neither account's list, files or cache folder.
TEST_F(FUserCloudTest, AnswersThatArriveAfterTheAccountLeftAreDropped)
{
	const std::string Kept = "kept bytes";
	// Gives the first account a header, held bytes and a cached file, all of which must come
	// through every round below unchanged.
	ASSERT_TRUE(Enumerate(FLoopbackReply::Json(200, "[" + FileEntry("a.sav", Sha1Of(Kept), "10") + "]")));
	Backend.SetReply("GET", UserPath + "/a.sav", Binary(Kept));
	ASSERT_TRUE(Read(TEXT("a.sav")));
	ASSERT_EQ(ReadFileBytes(UserCacheDir() + "a.sav"), Kept);
	const FStringNetId Second(FString(TEXT("acct2")));

	struct FCase
	{
		const char* Name;
		std::string Method;
		std::string Path;
		FLoopbackReply Reply;
		std::function<void()> Start;
		// A pointer to member that tells the shared loop which event array its operation reports
		// to.
		TArray<FCloudEvents::FEvent> FCloudEvents::*Events;
	};
	TArray<uint8> Written = ToArray("written late");
	const FCase Cases[] = {
		{"list", "GET", UserPath, FLoopbackReply::Json(200, "[" + FileEntry("b.sav", std::string(40, 'b'), "1") + "]"),
			[&] { UserCloud->EnumerateUserFiles(User); }, &FCloudEvents::Enumerations},
		{"read", "GET", UserPath + "/c.sav", Binary("read late"), [&] { UserCloud->ReadUserFile(User, TEXT("c.sav")); }, &FCloudEvents::Reads},
		{"write", "PUT", UserPath + "/w.sav", FLoopbackReply::Empty(204), [&] { UserCloud->WriteUserFile(User, TEXT("w.sav"), Written); }, &FCloudEvents::Writes},
		{"delete", "DELETE", UserPath + "/a.sav", FLoopbackReply::Empty(204), [&] { UserCloud->DeleteUserFile(User, TEXT("a.sav"), true, false); },
			&FCloudEvents::Deletes},
	};
	for (const bool bSwitch : {true, false})
	{
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Case.Name) + (bSwitch ? " after an account switch" : " after a logout"));
			// Held is applied to a copy because each table entry is used twice, once for a switch
			// and once for a logout. The backend keeps the answer back until ReleaseAllHeld.
			Backend.QueueReply(Case.Method, Case.Path, FLoopbackReply(Case.Reply).Held());
			const int32 Before = (Events.*Case.Events).Num();
			Case.Start();
			// The account may leave only once the backend holds the request. Earlier, the call
			// could be refused for want of a login, and no late answer would be tested.
			ASSERT_TRUE(Pump([&] { return Backend.GetHeldPaths().size() == 1; }));
			Identity->RemoveLocalUser(0);
			if (bSwitch)
			{
				Identity->AddLoggedInUser(0, TEXT("acct2"), TEXT("SecondCloudUserTokenSecret"));
			}
			Backend.ReleaseAllHeld();
			// The caller is still told: dropping an answer means a failed event under the id that
			// made the request, not silence.
			ASSERT_TRUE(Pump([&] { return (Events.*Case.Events).Num() > Before; }));
			EXPECT_FALSE((Events.*Case.Events).Last().bOk);
			EXPECT_EQ(Utf8((Events.*Case.Events).Last().User), "acct1");
			EXPECT_TRUE(Log.HasLine(TEXT("Answer dropped: UserId=acct1 is no longer logged in at LocalUserNum=0"), ELogVerbosity::Warning));

			const TArray<FCloudFileHeaderEntry> Files = Headers();
			// Holds for each operation: the late list did not replace the header, and the delete
			// did not remove it even though the backend answered 204.
			ASSERT_EQ(Files.Num(), 1);
			EXPECT_EQ(Utf8(Files[0].FileName), "a.sav");
			EXPECT_EQ(ReadFileBytes(UserCacheDir() + "a.sav"), Kept);
			EXPECT_EQ(FilesUnder(UserCacheDir()), std::vector<std::string>{"a.sav"});
			EXPECT_TRUE(FilesUnder(UserCacheDir(TEXT("acct2"))).empty());
			TArray<uint8> Contents;
			// An entry without bytes is allowed here; only contents taken from the late answer or
			// the late write would be wrong.
			EXPECT_FALSE(UserCloud->GetFileContents(User, TEXT("w.sav"), Contents) && Contents.Num() > 0);
			EXPECT_FALSE(UserCloud->GetFileContents(User, TEXT("c.sav"), Contents) && Contents.Num() > 0);
			EXPECT_TRUE(Headers(Second).IsEmpty());
			EXPECT_FALSE(UserCloud->ClearFiles(Second)) << "nothing was kept for the second account";
			// Logs the first account in again so that the next round starts from the same state.
			Identity->RemoveLocalUser(0);
			Identity->AddLoggedInUser(0, AccountId, UserToken);
		}
	}
	EXPECT_TRUE(UserCloud->ClearFiles(User)) << "no file of the first account was left in progress";
}

// A file list read on the pool is the list read in place: same headers, events, warnings and errors.
TEST_F(FUserCloudTest, AListReadOffTheGameThreadIsAppliedAsOneReadInPlace)
{
	std::string Big = "[";
	for (int Index = 0; Index < 200; ++Index)
	{
		Big += FileEntry("slot" + std::to_string(Index) + ".sav", std::string(40, "abcdef"[Index % 6]), std::to_string(Index * 1000)) + ",";
		// Every 25th index, 0 to 175, adds an object without a hash and a bare 7, eight pairs in
		// all. The closing warning counts 8, not 16, and its "3 more" leaves five reported before
		// it.
		Big += Index % 25 ? std::string() : std::string("{\"filename\":\"nohash") + std::to_string(Index) + "\"},7,";
	}
	Big += FileEntry("slot5.sav", std::string(40, 'f'), "1.5") + "]";
	const std::pair<const char*, std::string> Answers[] = {
		{"a list", Big}, {"one file", FileEntry("only", std::string(40, 'd'), "4")}, {"no file", R"({"error":"none"})"}, {"no list", R"("text")"}};
	for (const auto& [Name, Body] : Answers)
	{
		SCOPED_TRACE(Name);
		Backend.SetReply("GET", UserPath, FLoopbackReply::Json(200, Body));
		// The four callbacks clear the earlier events, start the listing, tell when it is done and
		// write the outcome as text. The reset is needed because done means exactly one event.
		const TArray<FString> Transcript = KovoAnswerReadTests::ExpectReadBothWaysAlike(*Subsystem, Log,
			{[this] { Events.Enumerations.Reset(); }, [this] { UserCloud->EnumerateUserFiles(User); }, [this] { return Events.Enumerations.Num() == 1; },
				[this] {
					TArray<FString> Out;
					Out.Add(FString::Printf(TEXT("%d %s"), Events.Enumerations[0].bOk, *Events.Enumerations[0].User));
					for (const FCloudFileHeaderEntry& Header : Headers())
					{
						// Puts each header's fields on one line, in list order, so a difference in
						// any field or in the order shows up as different text.
						Out.Add(FString::Printf(TEXT("%s %s %s %s %d %s"), *Header.DLName, *Header.FileName, *Header.Hash, *Header.HashType.ToString(),
							Header.FileSize, *Header.URL));
					}
					return Out;
				}});
		ASSERT_FALSE(Transcript.IsEmpty());
		// The condition covers both comparisons, since ?: binds more loosely than ||. The last two
		// answers are no list and give "0 acct1"; the first two give "1 acct1".
		EXPECT_EQ(Utf8(Transcript[0]), Name == Answers[2].first || Name == Answers[3].first ? "0 acct1" : "1 acct1");
	}
	EXPECT_TRUE(Log.HasLine(TEXT("EnumerateUserFiles: 3 more entries did not read (8 in all)."), ELogVerbosity::Warning));
	EXPECT_TRUE(Log.HasLine(TEXT("EnumerateUserFiles request failed. Invalid response payload={\"error\":\"none\"}"), ELogVerbosity::Warning));
}
} // namespace CloudFileKovoTests
