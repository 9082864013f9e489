/*
 * Serves the social HTTP routes of the development backend from memory: friends and block lists,
 * per-user cloud files, matchmaking sessions, groups and message inboxes. Each register function
 * installs handlers that check the caller's token, take their service's mutex, change its maps and
 * answer in JSON. Friends and matchmaking share two objects: the friends state, into which session
 * registration writes recent players, and the XMPP admin, through which both push notifications.
 * Pushes are gathered in a batch that is sent when it is destroyed, so handlers declare the batch
 * before the lock. A handler that needs both locks takes the matchmaking one first and the friends
 * one inside it.
 */
#include "SocialRoutes.h"

#include "RouteHelpers.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

extern char** environ;

namespace DevBackend
{
namespace
{
// Every social service may be addressed with or without its service-name prefix.
const char* const Prefix = "(?:/(?:friends|qo|social|groups|account))?";
// One path segment and one capture group, so each use in a route adds one entry to Req.matches:
// the first is matches[1], the second matches[2]. Dots and slashes do not match.
const char* const Id = "([0-9a-zA-Z_-]+)";

// Puts the optional service prefix before Path. The prefix is a non-capturing group, so the
// numbers of the captures in Path stay the same whether the caller sent "/friends/api/..." or
// "/api/...".
std::string Route(const std::string& Path)
{
	return std::string(Prefix) + Path;
}

const char* const FriendsService = "com.dravikgames.friends.public";

// The caller's token, which must be the account's own.
bool OwnBearer(const FBackendState& State, const httplib::Request& Req, httplib::Response& Res, const std::string& AccountId, const std::string& Permission,
	const char* Service)
{
	// Bearer has already sent the 401 when this is empty, so the code below must not answer again;
	// it falls through to the last return, which gives false.
	auto Token = Bearer(State, Req, Res, Service);
	// A live token of another account gets a 403 rather than a 401. Permission serves as text for
	// that answer and takes no part in the decision.
	if (Token && Token->AccountId != AccountId)
	{
		SendForbidden(Res, Permission, Service);
		return false;
	}
	return Token.has_value();
}

// A Lua string literal that reads back as Text whatever it holds.
std::string LuaQuote(const std::string& Text)
{
	// Letters, digits and @ . - _ stay as they are; any other byte becomes a decimal escape of
	// three digits. A quote turns into \034 and a newline into \010, so Text can neither end the
	// literal nor break the one-line shell command. The fixed width matters: with a shorter
	// escape, a digit following in Text would be read as part of it.
	std::string Out = "\"";
	// Iterating as unsigned char keeps bytes above 127 positive, which isalnum requires and which
	// makes the escape come out as 128 to 255 rather than as a negative number.
	for (unsigned char C : Text)
	{
		if (std::isalnum(C) || C == '@' || C == '.' || C == '-' || C == '_')
		{
			Out += static_cast<char>(C);
		}
		else
		{
			// Large enough for the backslash, three digits and the terminating zero, five bytes in
			// all.
			char Escape[8];
			std::snprintf(Escape, sizeof(Escape), "\\%03u", C);
			Out += Escape;
		}
	}
	return Out + "\"";
}

// Gives Text as a JSON string with its quotes, escaped by the writer. The length is passed along,
// so an embedded zero byte is escaped instead of cutting the text short.
std::string JsonQuote(const std::string& Text)
{
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.String(Text.c_str(), static_cast<rapidjson::SizeType>(Text.size()));
	return Buffer.GetString();
}

// What the backend tells users through the XMPP server: typed messages from "xmpp-admin", and
// the roster entries that let friends see each other's presence. Both go through the server's
// admin shell, one batch of statements per call, in the order given.
class FXmppAdmin
{
public:
	// Copies what it needs from the options, so the options need not outlive it. Nothing is
	// started here; a process is spawned for each batch that has something to say.
	FXmppAdmin(const FSocialOptions& Options, std::string InDomain)
		: Config(Options.XmppConfig)
		, Prosodyctl(Options.Prosodyctl)
		, Domain(std::move(InDomain))
	{
	}

	// Both the server's configuration file and the domain are needed. Without either, batches may
	// still be filled, but Run drops them, so the routes work the same with no XMPP server.
	bool IsEnabled() const { return !Config.empty() && !Domain.empty(); }

	// Gathers Lua statements and runs them together when it goes out of scope. A handler can thus
	// add notifications while it holds a lock and have the slow process start afterwards, provided
	// the batch is declared before the lock guard.
	class FBatch
	{
	public:
		explicit FBatch(const FXmppAdmin& InAdmin) : Admin(InAdmin) {}

		// A typed message {"type", "payload", "timestamp"} from the backend's account.
		void Notify(const std::string& AccountId, const std::string& Type, const std::string& PayloadJson)
		{
			// PayloadJson is inserted as it stands and must already be valid JSON, which is why
			// callers build it with FriendJson, AccountIdJson, ToJson or JsonQuote. Type and the
			// time are plain text and are quoted here.
			const std::string Body = "{\"type\":" + JsonQuote(Type) + ",\"payload\":" + PayloadJson + ",\"timestamp\":" + JsonQuote(ToIso8601(Clock::now())) + "}";
			// The finished JSON body is quoted a second time, now for Lua: the first quoting
			// protects the JSON inside the message, the second the statement that carries it.
			Code += "P(st.message({from=" + LuaQuote("xmpp-admin@" + Admin.Domain) + ",to=" + LuaQuote(AccountId + "@" + Admin.Domain) +
				",type=\"normal\",id=" + LuaQuote(FBackendState::NewId(8)) + "}):tag(\"body\"):text(" + LuaQuote(Body) + "));";
		}

		// Each of the two sees the other's presence (or no longer does).
		void Link(const std::string& A, const std::string& B, bool bLinked)
		{
			// L changes one account's roster only, so the pair is written once from each side;
			// with one call missing, just one of the two would have the other on its roster.
			Code += "L(" + LuaQuote(A) + "," + LuaQuote(B) + "," + (bLinked ? "true" : "false") + ");";
			Code += "L(" + LuaQuote(B) + "," + LuaQuote(A) + "," + (bLinked ? "true" : "false") + ");";
		}

		// Blocks until the admin shell has ended. It runs on early returns too; a handler that
		// refused before adding anything leaves Code empty, and Run then does nothing.
		~FBatch() { Admin.Run(Code); }

	private:
		// Held by reference: the FXmppAdmin must outlive the batch. The handlers ensure this by
		// capturing it as a shared pointer.
		const FXmppAdmin& Admin;
		std::string Code;
	};

private:
	// Wraps the statements in a Lua chunk that defines their helpers, hands it to prosodyctl's
	// shell as one argument and waits for the process to end. Failures are printed to stderr and
	// not returned, so the HTTP answer does not depend on the XMPP server.
	void Run(const std::string& Statements) const
	{
		if (!IsEnabled() || Statements.empty())
		{
			return;
		}
		// The leading > makes Prosody's shell take the line as plain Lua rather than as one of its
		// own commands. P posts a stanza from the host; L loads u's roster, sets or removes
		// contact c with a mutual subscription, saves it and pushes the change to u's connected
		// clients. Statements may use just these names.
		const std::string Code = ">local st=require\"util.stanza\";local rm=require\"core.rostermanager\";local H=" + LuaQuote(Domain) +
			";local function P(s) prosody.core_post_stanza(prosody.hosts[H],s) end;"
			"local function L(u,c,on) local j=c..\"@\"..H;local r=rm.load_roster(u,H);"
			"if on then r[j]={subscription=\"both\",groups={}} else r[j]=nil end;rm.save_roster(u,H,r,j);rm.roster_push(u,H,j) end;" +
			Statements + "return \"done\"";
		// One shell at a time, so the batches of two requests do not interleave their load and
		// save of the same roster. The lock is held until the child has been waited for.
		std::lock_guard<std::mutex> Lock(Mutex);
		std::vector<std::string> Args = {Prosodyctl, "--config", Config, "shell", Code};
		// Holds pointers into the strings of Args, which must therefore stay alive and unchanged
		// until the spawn below. The arguments go to the process directly with no system shell
		// between, so they need no further quoting; the array must end with a null pointer.
		std::vector<char*> Argv;
		for (std::string& Arg : Args)
		{
			Argv.push_back(Arg.data());
		}
		Argv.push_back(nullptr);
		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		// The child gets no input and its output is discarded, so it cannot wait on the backend's
		// terminal or write into its log.
		posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
		posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
		pid_t Child = -1;
		// posix_spawn, unlike posix_spawnp, does not search PATH, so Prosodyctl has to be a path
		// to the executable. It returns the error number itself instead of setting errno.
		const int Error = posix_spawn(&Child, Prosodyctl.c_str(), &Actions, nullptr, Argv.data(), environ);
		posix_spawn_file_actions_destroy(&Actions);
		int Status = 0;
		// The order of the tests matters: Child is waited for only if the spawn succeeded, and
		// Status is decoded only after a successful wait. The number printed is the raw wait
		// status, so a shell that exits with 1 shows as 256 on Linux.
		if (Error != 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
		{
			std::fprintf(stderr, "devbackend: the XMPP server's admin shell failed (status %d)\n", Error != 0 ? Error : Status);
		}
	}

	std::string Config;
	std::string Prosodyctl;
	std::string Domain;
	// Mutable because Run is const: a batch holds the admin as a const reference, yet must lock
	// it.
	mutable std::mutex Mutex;
};

// ---- Friends, block lists, recent players ---------------------------------------------------

const char* const FriendType = "com.dravikgames.friends.core.apiobjects.Friend";
const char* const FriendRemovalType = "com.dravikgames.friends.core.apiobjects.FriendRemoval";
const char* const BlockAddedType = "com.dravikgames.friends.core.apiobjects.BlockListEntryAdded";
const char* const BlockRemovedType = "com.dravikgames.friends.core.apiobjects.BlockListEntryRemoved";

// One side's view of a friendship or invitation. Each pair is stored twice, under either account,
// and the two entries are created, accepted and erased together.
struct FFriendship
{
	bool bAccepted = false;
	// Of a pending one: whether the holder of the entry sent the invitation.
	bool bOutbound = false;
	// The time of the invitation; accepting it sets bAccepted and leaves this unchanged.
	Clock::time_point Created;
};

// The mutex guards all three maps and has to be held for look-ups too, since reading with
// operator[] inserts an empty entry for an account not yet seen.
class FFriendsState
{
public:
	std::mutex Mutex;
	// account -> other account -> the friendship as the account sees it
	std::map<std::string, std::map<std::string, FFriendship>> Friends;
	// Account to the accounts it blocks. This is one-sided: the blocked account has no entry of
	// its own, so a check between two users has to look both ways.
	std::map<std::string, std::set<std::string>> Blocked;
	// account -> other account -> last time they played together
	std::map<std::string, std::map<std::string, Clock::time_point>> Recent;
};

// The friendship as its holder sees it, with Other as the far side. The direction survives
// acceptance, so an accepted entry still tells who sent the invitation.
std::string FriendJson(const std::string& Other, const FFriendship& Friendship)
{
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.StartObject();
	Key(W, "accountId", Other);
	Key(W, "status", Friendship.bAccepted ? "ACCEPTED" : "PENDING");
	Key(W, "direction", Friendship.bOutbound ? "OUTBOUND" : "INBOUND");
	Key(W, "created", ToIso8601(Friendship.Created));
	W.Key("favorite");
	W.Bool(false);
	W.EndObject();
	return Buffer.GetString();
}

// An object with the account id and, if Extra is given, one more string member named by it.
// Removals use that for their reason; block list changes pass none.
std::string AccountIdJson(const std::string& AccountId, const char* Extra = nullptr, const std::string& ExtraValue = std::string())
{
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.StartObject();
	Key(W, "accountId", AccountId);
	if (Extra)
	{
		Key(W, Extra, ExtraValue);
	}
	W.EndObject();
	return Buffer.GetString();
}

// The handlers outlive this call, so they copy the shared pointers and the small lambdas below.
// State is captured by reference and must live as long as the server handles requests.
void RegisterFriends(httplib::Server& Server, FBackendState& State, const std::shared_ptr<FXmppAdmin>& Xmpp, const std::shared_ptr<FFriendsState>& Friends)
{
	// Expects the account id as the path's first capture. For account abc and "blocklist" the 403
	// names the permission friends:abc:blocklist.
	auto Own = [&State](const httplib::Request& Req, httplib::Response& Res, const char* Permission) {
		const std::string AccountId = Req.matches[1];
		return OwnBearer(State, Req, Res, AccountId, std::string("friends:") + AccountId + ":" + Permission, FriendsService);
	};
	auto KnownAccount = [&State](httplib::Response& Res, const std::string& AccountId) {
		if (State.FindAccount(AccountId))
		{
			return true;
		}
		SendError(Res, 404, "errors.com.dravikgames.friends.account_not_found", "Account " + AccountId + " does not exist", 14011, FriendsService);
		return false;
	};
	// A change to the caller's own lists, of Self (and Other, the path's second account): once
	// the token is the account's own and Check passed, the handler runs under the lock with an
	// XMPP batch that goes out after it.
	auto OnOwnLists = [Xmpp, Friends, Own](const char* Permission, auto Check, auto Handler) {
		// The tests run before the lock is taken, so a refused request neither waits for the lists
		// nor changes them.
		return [Xmpp, Friends, Own, Permission, Check, Handler](const httplib::Request& Req, httplib::Response& Res) {
			const std::string Self = Req.matches[1];
			// matches[0] is the whole path. A route with one id thus has a size of 2 and leaves
			// Other empty; a route with two ids has a size of 3.
			const std::string Other = Req.matches.size() > 2 ? std::string(Req.matches[2]) : std::string();
			// Own comes first, so a caller without the right token gets its 401 or 403 before
			// learning whether Other exists. Whichever test fails has already sent the answer.
			if (!Own(Req, Res, Permission) || !Check(Res, Self, Other))
			{
				return;
			}
			// Must stay above the lock guard. Locals are destroyed in reverse order, so the mutex
			// is released first and the batch then runs the admin shell; swapped, each other
			// friends request would wait for that process.
			FXmppAdmin::FBatch Batch(*Xmpp);
			std::lock_guard<std::mutex> Lock(Friends->Mutex);
			Handler(Batch, Self, Other, Res);
		};
	};
	// For the removals: the second account need not exist, as a missing entry is reported by the
	// handler itself or does not matter.
	auto Anyone = [](httplib::Response&, const std::string&, const std::string&) { return true; };
	// Another account that exists; Refusal is sent for the caller's own.
	auto KnownOther = [KnownAccount](const char* Error, const char* Message, int32_t Code) {
		// Error and Message are kept as bare pointers, which works because the callers pass string
		// literals. The existence test comes first, so an unknown account gives 404 and the
		// caller's own id gives 400.
		return [KnownAccount, Error, Message, Code](httplib::Response& Res, const std::string& Self, const std::string& Other) {
			if (!KnownAccount(Res, Other))
			{
				return false;
			}
			if (Self == Other)
			{
				SendError(Res, 400, Error, Message, Code, FriendsService);
				return false;
			}
			return true;
		};
	};

	Server.Get(Route(std::string("/api/public/friends/") + Id), [Friends, Own](const httplib::Request& Req, httplib::Response& Res) {
		if (!Own(Req, Res, "friends"))
		{
			return;
		}
		// Pending invitations are left out unless the query has exactly includePending=true.
		const bool bIncludePending = Req.get_param_value("includePending") == "true";
		std::string Body = "[";
		std::lock_guard<std::mutex> Lock(Friends->Mutex);
		for (const auto& [Other, Friendship] : Friends->Friends[Req.matches[1]])
		{
			if (Friendship.bAccepted || bIncludePending)
			{
				// Body starts as "[" with a length of 1, so a comma is put before each element but
				// the first.
				Body += (Body.size() > 1 ? "," : "") + FriendJson(Other, Friendship);
			}
		}
		Res.status = 200;
		Res.set_content(Body + "]", "application/json");
	});

	// An invitation, or the acceptance of the other's invitation.
	Server.Post(Route(std::string("/api/public/friends/") + Id + "/" + Id),
		OnOwnLists("friends", KnownOther("errors.com.dravikgames.friends.self_friendship", "You cannot be friend with yourself", 14001),
			[Friends](FXmppAdmin::FBatch& Batch, const std::string& Self, const std::string& Other, httplib::Response& Res) {
		// A block by either side refuses the invitation, and also the acceptance of an earlier
		// one.
		if (Friends->Blocked[Self].count(Other) || Friends->Blocked[Other].count(Self))
		{
			SendError(Res, 403, "errors.com.dravikgames.friends.blocked", "One of the accounts blocks the other", 14005, FriendsService);
			return;
		}
		// References into a std::map stay valid while other entries are inserted, so Mine survives
		// the look-up of Other. Self and Other differ here, as KnownOther has checked, so these
		// are two distinct maps.
		auto& Mine = Friends->Friends[Self];
		auto& Theirs = Friends->Friends[Other];
		auto Existing = Mine.find(Other);
		if (Existing != Mine.end() && Existing->second.bAccepted)
		{
			SendError(Res, 409, "errors.com.dravikgames.friends.duplicate_friendship", "Friendship between " + Self + " and " + Other + " already exists", 14009,
				FriendsService);
			return;
		}
		// The caller's own invitation is still unanswered. An entry that is pending but inbound
		// passes this test and is accepted below.
		if (Existing != Mine.end() && Existing->second.bOutbound)
		{
			SendError(Res, 409, "errors.com.dravikgames.friends.friend_request_already_sent", "Friendship request has already been sent to " + Other, 14014,
				FriendsService);
			return;
		}
		if (Existing != Mine.end())
		{
			// The other invited first: this accepts.
			Existing->second.bAccepted = true;
			// Both copies are flipped together. Presence is linked now and not at the invitation,
			// so two users see each other only after both agreed.
			Theirs[Self].bAccepted = true;
			Batch.Link(Self, Other, true);
		}
		else
		{
			// The members are accepted, outbound, created. If A invites B, A's entry becomes
			// {false, true} and B's {false, false}; when B then posts to A, B finds its own
			// inbound entry and the branch above accepts it.
			Mine[Other] = FFriendship{false, true, Clock::now()};
			Theirs[Self] = FFriendship{false, false, Clock::now()};
		}
		// Both sides are told, each with its own view of the entry, so the same change reads
		// OUTBOUND to one and INBOUND to the other.
		Batch.Notify(Self, FriendType, FriendJson(Other, Mine[Other]));
		Batch.Notify(Other, FriendType, FriendJson(Self, Theirs[Self]));
		Res.status = 204;
	}));

	// Removes both copies of a friendship or invitation and queues the messages about it. The
	// caller must hold the friends lock; false means there was nothing between the two, and no
	// message is queued then.
	auto EndFriendship = [Friends](FXmppAdmin::FBatch& Batch, const std::string& Self, const std::string& Other) {
		auto& Mine = Friends->Friends[Self];
		auto Found = Mine.find(Other);
		if (Found == Mine.end())
		{
			return false;
		}
		// Copied before the erase, which destroys the entry; the reason and the unlinking below
		// still need its flags.
		const FFriendship Ended = Found->second;
		Mine.erase(Found);
		Friends->Friends[Other].erase(Self);
		// A pending invitation never reached the rosters, so there is nothing to unlink for it.
		if (Ended.bAccepted)
		{
			Batch.Link(Self, Other, false);
		}
		// The one who ends a pending invitation of the other rejects it.
		const std::string Reason = Ended.bAccepted ? "DELETED" : Ended.bOutbound ? "ABORTED" : "REJECTED";
		// Both sides get the same reason. With A's invitation to B still open, A's delete reports
		// ABORTED and B's reports REJECTED; once it was accepted, either one's delete reports
		// DELETED.
		Batch.Notify(Self, FriendRemovalType, AccountIdJson(Other, "reason", Reason));
		Batch.Notify(Other, FriendRemovalType, AccountIdJson(Self, "reason", Reason));
		return true;
	};

	Server.Delete(Route(std::string("/api/public/friends/") + Id + "/" + Id),
		OnOwnLists("friends", Anyone, [EndFriendship](FXmppAdmin::FBatch& Batch, const std::string& Self, const std::string& Other, httplib::Response& Res) {
			if (!EndFriendship(Batch, Self, Other))
			{
				SendError(Res, 404, "errors.com.dravikgames.friends.friendship_not_found", "Friendship between " + Self + " and " + Other + " does not exist",
					14004, FriendsService);
				return;
			}
			Res.status = 204;
		}));

	Server.Delete(Route(std::string("/api/public/friends/") + Id),
		OnOwnLists("friends", Anyone, [Friends, EndFriendship](FXmppAdmin::FBatch& Batch, const std::string& Self, const std::string&, httplib::Response& Res) {
		// The names are copied first because EndFriendship erases from the very map this loop
		// reads, which would invalidate its iterator. All removals share one batch and so one run
		// of the admin shell; an empty list still answers 204.
		std::vector<std::string> Others;
		for (const auto& Entry : Friends->Friends[Self])
		{
			Others.push_back(Entry.first);
		}
		for (const std::string& Other : Others)
		{
			EndFriendship(Batch, Self, Other);
		}
		Res.status = 204;
	}));

	Server.Get(Route(std::string("/api/public/blocklist/") + Id), [Friends, Own](const httplib::Request& Req, httplib::Response& Res) {
		if (!Own(Req, Res, "blocklist"))
		{
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		W.Key("blockedUsers");
		W.StartArray();
		{
			// The inner block releases the lock as soon as the names are written, before the
			// answer is finished.
			std::lock_guard<std::mutex> Lock(Friends->Mutex);
			for (const std::string& Blocked : Friends->Blocked[Req.matches[1]])
			{
				W.String(Blocked.c_str());
			}
		}
		W.EndArray();
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});

	// Blocking ends a friendship or invitation between the two.
	Server.Post(Route(std::string("/api/public/blocklist/") + Id + "/" + Id),
		OnOwnLists("blocklist", KnownOther("errors.com.dravikgames.friends.cannot_block_self", "You cannot block yourself", 14002),
			[Friends, EndFriendship](FXmppAdmin::FBatch& Batch, const std::string& Self, const std::string& Other, httplib::Response& Res) {
				// The result is ignored on purpose: blocking someone who is no friend is the
				// ordinary case.
				EndFriendship(Batch, Self, Other);
				// insert reports whether the entry is new, so blocking the same account twice
				// answers 204 both times but notifies once. The blocked account is not told of the
				// block itself; it sees at most the end of the friendship.
				if (Friends->Blocked[Self].insert(Other).second)
				{
					Batch.Notify(Self, BlockAddedType, AccountIdJson(Other));
				}
				Res.status = 204;
			}));

	Server.Delete(Route(std::string("/api/public/blocklist/") + Id + "/" + Id),
		OnOwnLists("blocklist", Anyone, [Friends](FXmppAdmin::FBatch& Batch, const std::string& Self, const std::string& Other, httplib::Response& Res) {
			// Unblocking does not bring back a friendship that the block ended; the two have to
			// invite each other again.
			if (Friends->Blocked[Self].erase(Other) == 0)
			{
				SendError(Res, 404, "errors.com.dravikgames.friends.not_blocked", "Account " + Other + " is not blocked", 14017, FriendsService);
				return;
			}
			Batch.Notify(Self, BlockRemovedType, AccountIdJson(Other));
			Res.status = 204;
		}));

	// One list of recent players per account, whatever the namespace asked for: the players of
	// the matchmaking sessions it was registered in.
	Server.Get(Route(std::string("/api/public/list/([0-9a-zA-Z_.-]+)/") + Id + "/recentPlayers"), [&State, Friends](const httplib::Request& Req, httplib::Response& Res) {
		// The namespace is the first capture here, so the account is the second. That is also why
		// this route calls OwnBearer directly instead of Own, which reads the first.
		const std::string Self = Req.matches[2];
		if (!OwnBearer(State, Req, Res, Self, "friends:" + Self + ":recentplayers", FriendsService))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Friends->Mutex);
		SendArray(Res, [&](Writer& W) {
			for (const auto& [Other, LastSeen] : Friends->Recent[Self])
			{
				W.StartObject();
				Key(W, "accountId", Other);
				Key(W, "lastSeen", ToIso8601(LastSeen));
				W.EndObject();
			}
		});
	});
}

// ---- User cloud -----------------------------------------------------------------------------

const char* const CloudService = "com.dravikgames.cloudstorage";
// Each account's quota; a file larger than what is left is refused.
constexpr size_t CloudQuotaBytes = 16 * 1024 * 1024;

// A stored file with its content held whole in memory. The hashes in listings are computed from
// Bytes at each request rather than kept.
struct FCloudFile
{
	std::string Bytes;
	Clock::time_point Uploaded;
};

// The mutex guards Files, and handlers hold it while they read a file's bytes, since a parallel
// upload could replace them.
struct FCloudState
{
	std::mutex Mutex;
	// account -> file name -> file
	std::map<std::string, std::map<std::string, FCloudFile>> Files;
};

// Creates the storage here and shares it among the handlers by shared pointer, so the files last
// as long as the registered routes and are gone after a restart.
void RegisterUserCloud(httplib::Server& Server, FBackendState& State)
{
	auto Cloud = std::make_shared<FCloudState>();
	// A user reaches its own files; a game server (a client token) reaches every user's.
	auto Allowed = [&State](const httplib::Request& Req, httplib::Response& Res, const std::string& AccountId) {
		// A token with an empty account id passes for whichever account the path names; a token
		// with an account passes for that one only. As in OwnBearer, the refusal has been sent
		// when this returns false.
		auto Token = Bearer(State, Req, Res, CloudService);
		if (Token && !Token->AccountId.empty() && Token->AccountId != AccountId)
		{
			SendForbidden(Res, "cloudstorage:user:" + AccountId, CloudService);
			return false;
		}
		return Token.has_value();
	};
	auto NotFound = [](httplib::Response& Res, const std::string& Name) {
		SendError(Res, 404, "errors.com.dravikgames.cloudstorage.file_not_found", "Sorry, we couldn't find a file " + Name + " for the account", 12004, CloudService);
	};
	// The name is the path's second capture and cannot hold a slash, so this pattern does not take
	// the listing route, which has no segment after the account id.
	const std::string FileRoute = Route(std::string("/api/cloudstorage/user/") + Id + "/([^/]+)");

	Server.Get(Route(std::string("/api/cloudstorage/user/") + Id), [Cloud, Allowed](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		if (!Allowed(Req, Res, AccountId))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Cloud->Mutex);
		SendArray(Res, [&](Writer& W) {
			for (const auto& [Name, File] : Cloud->Files[AccountId])
			{
				W.StartObject();
				Key(W, "uniqueFilename", Name);
				Key(W, "filename", Name);
				Key(W, "hash", HexDigest(EVP_sha1(), File.Bytes));
				Key(W, "hash256", HexDigest(EVP_sha256(), File.Bytes));
				W.Key("length");
				W.Uint64(File.Bytes.size());
				Key(W, "contentType", "application/octet-stream");
				Key(W, "uploaded", ToIso8601(File.Uploaded));
				Key(W, "storageType", "S3");
				Key(W, "accountId", AccountId);
				W.EndObject();
			}
		});
	});

	Server.Get(FileRoute, [Cloud, Allowed, NotFound](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		const std::string Name = UrlDecode(Req.matches[2]);
		if (!Allowed(Req, Res, AccountId))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Cloud->Mutex);
		auto& Files = Cloud->Files[AccountId];
		auto Found = Files.find(Name);
		if (Found == Files.end())
		{
			NotFound(Res, Name);
			return;
		}
		Res.status = 200;
		Res.set_content(Found->second.Bytes, "application/octet-stream");
	});

	Server.Put(FileRoute, [Cloud, Allowed](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		const std::string Name = UrlDecode(Req.matches[2]);
		if (!Allowed(Req, Res, AccountId))
		{
			return;
		}
		// Checked on the decoded name, since that is the key under which the file is stored.
		if (Name.empty() || Name.size() > 255 || Name == "." || Name == "..")
		{
			SendError(Res, 400, "errors.com.dravikgames.cloudstorage.invalid_filename", "The file name is not allowed", 12003, CloudService);
			return;
		}
		std::lock_guard<std::mutex> Lock(Cloud->Mutex);
		auto& Files = Cloud->Files[AccountId];
		// Sums the account's other files and skips the one being replaced, whose bytes are freed
		// by the upload. With 10 MiB in other files, a file of 8 MiB may be replaced by one of 6
		// MiB, which fills the 16 MiB exactly; 7 MiB would give 17 and is refused with a 413.
		size_t Used = 0;
		for (const auto& [OtherName, File] : Files)
		{
			Used += OtherName == Name ? 0 : File.Bytes.size();
		}
		if (Used + Req.body.size() > CloudQuotaBytes)
		{
			SendError(Res, 413, "errors.com.dravikgames.cloudstorage.quota_exceeded", "The file does not fit in the account's storage", 12007, CloudService);
			return;
		}
		// Creates or replaces the whole file; there is no partial write, and a refused upload
		// leaves the old content in place.
		Files[Name] = FCloudFile{Req.body, Clock::now()};
		Res.status = 204;
	});

	Server.Delete(FileRoute, [Cloud, Allowed, NotFound](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		const std::string Name = UrlDecode(Req.matches[2]);
		if (!Allowed(Req, Res, AccountId))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Cloud->Mutex);
		if (Cloud->Files[AccountId].erase(Name) == 0)
		{
			NotFound(Res, Name);
			return;
		}
		Res.status = 204;
	});

	Server.Get(Route(std::string("/api/cloudstorage/storage/") + Id + "/info"), [Cloud, Allowed](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		if (!Allowed(Req, Res, AccountId))
		{
			return;
		}
		// Unlike the sum in the upload, this one counts each file, as nothing is being replaced.
		size_t Used = 0;
		{
			std::lock_guard<std::mutex> Lock(Cloud->Mutex);
			for (const auto& [Name, File] : Cloud->Files[AccountId])
			{
				Used += File.Bytes.size();
			}
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		Key(W, "accountId", AccountId);
		W.Key("totalStorage");
		W.Uint64(CloudQuotaBytes);
		W.Key("totalUsed");
		W.Uint64(Used);
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});
}

// ---- Matchmaking sessions --------------------------------------------------------------------

const char* const MatchmakingService = "com.dravikgames.modules.matchmaking";
const char* const GameInviteType = "com.dravikgames.modules.matchmaking.core.manager.GameInvite";

// One hosted session: the host's JSON document plus the state the service keeps beside it. The
// players, the creator, the address and the started flag live outside Document, so a host that
// sends a new document cannot change them.
struct FMatchSession
{
	std::string Id;
	// The document the host sent; the keys the service keeps itself are written over it.
	rapidjson::Document Document;
	// With CreatorAccount, the identity that may change the session later. OwnSession compares
	// both with the token; the account is empty when a token without one created it.
	std::string CreatorClient;
	std::string CreatorAccount;
	std::string ServerAddress;
	std::vector<std::string> PublicPlayers;
	std::vector<std::string> PrivatePlayers;
	Clock::time_point LastUpdated;
	bool bStarted = false;

	// Reads a number from the host's document: a missing or non-numeric member counts as 0 and a
	// fraction is cut off. FindMember needs an object, which creating and updating a session both
	// make sure of before they store a document.
	int IntField(const char* Name) const
	{
		auto It = Document.FindMember(Name);
		return It != Document.MemberEnd() && It->value.IsNumber() ? static_cast<int>(It->value.GetDouble()) : 0;
	}
	// A missing member or one of another type reads as false.
	bool BoolField(const char* Name) const
	{
		auto It = Document.FindMember(Name);
		return It != Document.MemberEnd() && It->value.IsBool() && It->value.GetBool();
	}
	// Clamped at 0 because a host may lower maxPublicPlayers below the number already registered:
	// with a maximum of 4 and 6 players this gives 0, not -2. The registration route relies on
	// that when it casts the result to size_t.
	int OpenPublic() const { return std::max(0, IntField("maxPublicPlayers") - static_cast<int>(PublicPlayers.size())); }
	int OpenPrivate() const { return std::max(0, IntField("maxPrivatePlayers") - static_cast<int>(PrivatePlayers.size())); }
	bool HasPlayer(const std::string& AccountId) const
	{
		return std::find(PublicPlayers.begin(), PublicPlayers.end(), AccountId) != PublicPlayers.end() ||
			std::find(PrivatePlayers.begin(), PrivatePlayers.end(), AccountId) != PrivatePlayers.end();
	}

	// Writes the host's document as it came, followed by the service's own members.
	void Write(Writer& W) const
	{
		// The keys the service answers for. They are skipped while copying the document, since a
		// host often sends back a session it was given, and each would otherwise appear twice in
		// the object.
		static const std::set<std::string> Own = {"id", "serverAddress", "lastUpdated", "started", "publicPlayers", "privatePlayers", "openPublicPlayers",
			"openPrivatePlayers"};
		W.StartObject();
		for (auto It = Document.MemberBegin(); It != Document.MemberEnd(); ++It)
		{
			if (!Own.count(It->name.GetString()))
			{
				W.Key(It->name.GetString(), It->name.GetStringLength());
				It->value.Accept(W);
			}
		}
		Key(W, "id", Id);
		Key(W, "serverAddress", ServerAddress);
		Key(W, "lastUpdated", ToIso8601(LastUpdated));
		W.Key("started");
		W.Bool(bStarted);
		// Writes the two lists with the same code, each pair being a JSON key and a pointer to its
		// list; the pointers avoid copying the lists.
		for (const auto& [Name, Players] : {std::make_pair("publicPlayers", &PublicPlayers), std::make_pair("privatePlayers", &PrivatePlayers)})
		{
			W.Key(Name);
			W.StartArray();
			for (const std::string& Player : *Players)
			{
				W.String(Player.c_str());
			}
			W.EndArray();
		}
		W.Key("openPublicPlayers");
		W.Int(OpenPublic());
		W.Key("openPrivatePlayers");
		W.Int(OpenPrivate());
		W.EndObject();
	}

	std::string ToJson() const
	{
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		Write(W);
		return Buffer.GetString();
	}
};

// The sessions are held by pointer, since a rapidjson document cannot be copied. A raw pointer
// from the map stays usable while the mutex is held and the session is not erased.
struct FMatchmakingState
{
	std::mutex Mutex;
	std::map<std::string, std::unique_ptr<FMatchSession>> Sessions;
};

// One search criterion {type, key, value} against a session's attributes.
bool MatchesCriterion(const rapidjson::Value& Attributes, const rapidjson::Value& Criterion)
{
	// A criterion that is no object, or lacks one of its three members, matches no session, so one
	// malformed entry empties the search result instead of being ignored.
	if (!Criterion.IsObject() || !Criterion.HasMember("type") || !Criterion.HasMember("key") || !Criterion["type"].IsString() || !Criterion["key"].IsString() ||
		!Criterion.HasMember("value"))
	{
		return false;
	}
	const std::string Type = Criterion["type"].GetString();
	const rapidjson::Value& Wanted = Criterion["value"];
	// Does not filter: a session passes whatever its distance value is.
	if (Type == "DISTANCE")
	{
		return true;
	}
	auto Found = Attributes.IsObject() ? Attributes.FindMember(Criterion["key"]) : Attributes.MemberEnd();
	const bool bHas = Attributes.IsObject() && Found != Attributes.MemberEnd();
	// Set tests work on string attributes. A missing or non-string attribute is in no set, so it
	// fails IN and passes NOT_IN. Elements of Wanted that are not strings are passed over.
	if (Type == "IN" || Type == "NOT_IN")
	{
		bool bIn = false;
		if (bHas && Found->value.IsString() && Wanted.IsArray())
		{
			for (const rapidjson::Value& Element : Wanted.GetArray())
			{
				bIn |= Element.IsString() && std::string(Element.GetString()) == Found->value.GetString();
			}
		}
		return Type == "IN" ? bIn : !bIn;
	}
	// An attribute the session does not have differs from whatever is wanted, and it cannot be
	// ordered; NOT_EQUAL is thus the one comparison it passes.
	if (!bHas)
	{
		return Type == "NOT_EQUAL";
	}
	const rapidjson::Value& Have = Found->value;
	// The session's value compared with the wanted one: -1 below, 0 equal, 1 above. For
	// GREATER_THAN with a wanted 5, a session with 7 gives 1 and passes. Strings compare byte by
	// byte, so "10" comes before "9".
	int Order = 0;
	if (Have.IsNumber() && Wanted.IsNumber())
	{
		Order = Have.GetDouble() < Wanted.GetDouble() ? -1 : Have.GetDouble() > Wanted.GetDouble() ? 1 : 0;
	}
	else if (Have.IsString() && Wanted.IsString())
	{
		const int Compare = std::string(Have.GetString()).compare(Wanted.GetString());
		Order = Compare < 0 ? -1 : Compare > 0 ? 1 : 0;
	}
	else if (Have.IsBool() && Wanted.IsBool())
	{
		Order = Have.GetBool() == Wanted.GetBool() ? 0 : 1;
	}
	else
	{
		// Values of different kinds, such as the number 5 and the string "5", are not converted:
		// they count as unequal and without an order.
		return Type == "NOT_EQUAL";
	}
	if (Type == "EQUAL")
	{
		return Order == 0;
	}
	if (Type == "NOT_EQUAL")
	{
		return Order != 0;
	}
	if (Type == "GREATER_THAN")
	{
		return Order > 0;
	}
	if (Type == "GREATER_THAN_OR_EQUAL")
	{
		return Order >= 0;
	}
	if (Type == "LESS_THAN")
	{
		return Order < 0;
	}
	if (Type == "LESS_THAN_OR_EQUAL")
	{
		return Order <= 0;
	}
	// An unknown comparison type matches nothing.
	return false;
}

// Decides whether a session belongs in a search result. Each condition in the request narrows the
// result; one that is absent or of the wrong type is skipped. The caller holds the matchmaking
// lock and has checked that Request is an object.
bool MatchesRequest(const FMatchSession& Session, const rapidjson::Document& Request)
{
	// Sessions are hidden unless their document has shouldAdvertise set to true; one without the
	// member can still be read by its id or found through a player.
	if (!Session.BoolField("shouldAdvertise"))
	{
		return false;
	}
	auto Member = [&Request](const char* Name) -> const rapidjson::Value* {
		auto It = Request.FindMember(Name);
		return It != Request.MemberEnd() ? &It->value : nullptr;
	};
	// Public and private players together. Both bounds below include their limit: with 4 players,
	// a maxCurrentPlayers of 4 and a minCurrentPlayers of 4 both pass.
	const int Players = static_cast<int>(Session.PublicPlayers.size() + Session.PrivatePlayers.size());
	if (const rapidjson::Value* Build = Member("buildUniqueId"); Build && Build->IsString())
	{
		auto Own = Session.Document.FindMember("buildUniqueId");
		if (Own == Session.Document.MemberEnd() || !Own->value.IsString() || std::string(Own->value.GetString()) != Build->GetString())
		{
			return false;
		}
	}
	if (const rapidjson::Value* Dedicated = Member("requireDedicated"); Dedicated && Dedicated->IsBool() && Dedicated->GetBool() && !Session.BoolField("isDedicated"))
	{
		return false;
	}
	if (const rapidjson::Value* Max = Member("maxCurrentPlayers"); Max && Max->IsNumber() && Players > Max->GetDouble())
	{
		return false;
	}
	if (const rapidjson::Value* Min = Member("minCurrentPlayers"); Min && Min->IsNumber() && Players < Min->GetDouble())
	{
		return false;
	}
	// Only free public places count; a session with nothing but private places left is not offered
	// to a search that needs one.
	if (const rapidjson::Value* Open = Member("openPlayersRequired"); Open && Open->IsNumber() && Session.OpenPublic() < Open->GetDouble())
	{
		return false;
	}
	if (const rapidjson::Value* Excluded = Member("excludePlayers"); Excluded && Excluded->IsArray())
	{
		for (const rapidjson::Value& Player : Excluded->GetArray())
		{
			if (Player.IsString() && Session.HasPlayer(Player.GetString()))
			{
				return false;
			}
		}
	}
	// Stands in for the attributes of a session that has none, so the criteria treat each
	// attribute as missing. It is a local because a reference to it is kept until the end of the
	// function.
	const rapidjson::Value Empty(rapidjson::kObjectType);
	auto Attributes = Session.Document.FindMember("attributes");
	const rapidjson::Value& SessionAttributes = Attributes != Session.Document.MemberEnd() ? Attributes->value : Empty;
	if (const rapidjson::Value* Criteria = Member("criteria"); Criteria && Criteria->IsArray())
	{
		// All criteria have to hold; the first that fails rules the session out.
		for (const rapidjson::Value& Criterion : Criteria->GetArray())
		{
			if (!MatchesCriterion(SessionAttributes, Criterion))
			{
				return false;
			}
		}
	}
	return true;
}

// Collects the strings of a JSON array. Null or another type gives an empty list, elements that
// are no strings or are empty are dropped without an error, and duplicates are kept in order.
std::vector<std::string> StringArray(const rapidjson::Value* Value)
{
	std::vector<std::string> Out;
	if (Value && Value->IsArray())
	{
		for (const rapidjson::Value& Element : Value->GetArray())
		{
			if (Element.IsString() && Element.GetStringLength() > 0)
			{
				Out.emplace_back(Element.GetString(), Element.GetStringLength());
			}
		}
	}
	return Out;
}

// The request's body as one JSON value of the Wanted type; otherwise the refusal has been sent.
bool ParseSessionBody(const httplib::Request& Req, httplib::Response& Res, rapidjson::Document& Body, rapidjson::Type Wanted, const char* Message)
{
	// Parses the whole body and compares the root's type, so that one helper serves the routes
	// that expect an object and those that expect an array.
	Body.Parse(Req.body.c_str(), Req.body.size());
	if (Body.HasParseError() || Body.GetType() != Wanted)
	{
		SendError(Res, 400, "errors.com.dravikgames.common.json_parse_error", Message, 1019, MatchmakingService);
		return false;
	}
	return true;
}

// Keeps the sessions in a state of its own and uses the friends state for recent players. The lock
// order is matchmaking first, friends second; the friends handlers do not take the matchmaking
// lock, so the two cannot wait for each other.
void RegisterMatchmaking(httplib::Server& Server, FBackendState& State, const std::shared_ptr<FXmppAdmin>& Xmpp, const std::shared_ptr<FFriendsState>& Friends)
{
	auto Matchmaking = std::make_shared<FMatchmakingState>();
	const std::string Base = "/api/matchmaking/session";
	auto UnknownSession = [](httplib::Response& Res, const std::string& SessionId) {
		SendError(Res, 404, "errors.com.dravikgames.modules.matchmaking.unknown_session", "unknown session id " + SessionId, 12101, MatchmakingService);
	};
	auto BadBody = [](httplib::Response& Res, const std::string& Message) {
		SendError(Res, 400, "errors.com.dravikgames.common.json_parse_error", Message, 1019, MatchmakingService);
	};
	// The session of the path, for its creator only; null after an answer.
	auto OwnSession = [&State, Matchmaking, UnknownSession](const httplib::Request& Req, httplib::Response& Res) -> FMatchSession* {
		// The caller must already hold the matchmaking lock, both for the look-up and for as long
		// as it uses the returned pointer. OnOwnSession does so.
		auto Token = Bearer(State, Req, Res, MatchmakingService);
		if (!Token)
		{
			return nullptr;
		}
		auto Found = Matchmaking->Sessions.find(Req.matches[1]);
		if (Found == Matchmaking->Sessions.end())
		{
			UnknownSession(Res, Req.matches[1]);
			return nullptr;
		}
		// Client and account must both be the creator's, so a player with the same game client but
		// another account is refused.
		if (Found->second->CreatorClient != Token->ClientId || Found->second->CreatorAccount != Token->AccountId)
		{
			SendForbidden(Res, "matchmaking:session:" + Found->first, MatchmakingService);
			return nullptr;
		}
		return Found->second.get();
	};
	// A route on a session of the caller's own making: the handler runs under the lock; otherwise
	// the refusal has been sent.
	auto OnOwnSession = [Matchmaking, OwnSession](auto Handler) {
		return [Matchmaking, OwnSession, Handler](const httplib::Request& Req, httplib::Response& Res) {
			// Taken before OwnSession, so that no other request can delete the session between the
			// look-up and the handler.
			std::lock_guard<std::mutex> Lock(Matchmaking->Mutex);
			if (FMatchSession* Session = OwnSession(Req, Res))
			{
				Handler(Session, Req, Res);
			}
		};
	};
	auto SendSession = [](httplib::Response& Res, const FMatchSession& Session) {
		Res.status = 200;
		Res.set_content(Session.ToJson(), "application/json");
	};
	auto SendSessions = [](httplib::Response& Res, const std::vector<const FMatchSession*>& Sessions) {
		std::string Body = "[";
		for (const FMatchSession* Session : Sessions)
		{
			Body += (Body.size() > 1 ? "," : "") + Session->ToJson();
		}
		Res.status = 200;
		Res.set_content(Body + "]", "application/json");
	};

	// Registered before the session-id routes, whose id pattern would take these names too.
	Server.Post(Route(Base + "/matchMakingRequest"), [&State, Matchmaking, SendSessions](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, MatchmakingService))
		{
			return;
		}
		rapidjson::Document Request;
		if (!ParseSessionBody(Req, Res, Request, rapidjson::kObjectType, "Expected a matchmaking request object"))
		{
			return;
		}
		// The ceiling of a search as well as its default. A request for 5 gives 5, one for 500
		// gives 100, a missing or negative number leaves 100, and 0 gives an empty list.
		size_t MaxResults = 100;
		if (Request.HasMember("maxResults") && Request["maxResults"].IsNumber() && Request["maxResults"].GetDouble() >= 0)
		{
			MaxResults = std::min<size_t>(MaxResults, static_cast<size_t>(Request["maxResults"].GetDouble()));
		}
		std::lock_guard<std::mutex> Lock(Matchmaking->Mutex);
		std::vector<const FMatchSession*> Found;
		// Goes through the sessions in the order of their ids, not of age or fit, and adds no more
		// once the limit is reached.
		for (const auto& [SessionId, Session] : Matchmaking->Sessions)
		{
			if (Found.size() < MaxResults && MatchesRequest(*Session, Request))
			{
				Found.push_back(Session.get());
			}
		}
		SendSessions(Res, Found);
	});

	Server.Get(Route(Base + "/findPlayer/" + Id), [&State, Matchmaking, SendSessions](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, MatchmakingService))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Matchmaking->Mutex);
		std::vector<const FMatchSession*> Found;
		for (const auto& [SessionId, Session] : Matchmaking->Sessions)
		{
			if (Session->HasPlayer(Req.matches[1]))
			{
				Found.push_back(Session.get());
			}
		}
		SendSessions(Res, Found);
	});

	Server.Post(Route(Base), [&State, Matchmaking, BadBody, SendSession](const httplib::Request& Req, httplib::Response& Res) {
		auto Token = Bearer(State, Req, Res, MatchmakingService);
		if (!Token)
		{
			return;
		}
		// Lets a test make session creation fail with a 503. It is asked after the token check, so
		// a caller without a token still gets its 401.
		if (State.HasFault("session-create"))
		{
			SendError(Res, 503, "errors.com.dravikgames.modules.matchmaking.unavailable", "Matchmaking is closed for maintenance", 12110, MatchmakingService);
			return;
		}
		// The session is built and validated without the lock; only its entry into the map needs
		// it.
		auto Session = std::make_unique<FMatchSession>();
		Session->Document.Parse(Req.body.c_str(), Req.body.size());
		if (Session->Document.HasParseError() || !Session->Document.IsObject() || !Session->Document.HasMember("ownerId"))
		{
			BadBody(Res, "Expected a session document with an ownerId");
			return;
		}
		Session->Id = FBackendState::NewId(16);
		Session->CreatorClient = Token->ClientId;
		Session->CreatorAccount = Token->AccountId;
		// The host is reached where its request came from.
		Session->ServerAddress = Req.remote_addr;
		Session->LastUpdated = Clock::now();
		std::lock_guard<std::mutex> Lock(Matchmaking->Mutex);
		// The answer is written before the move on the next line, which leaves Session null.
		// Reading Session->Id as the key there still works, because std::move is only a cast and
		// the pointer is taken when the assignment runs.
		SendSession(Res, *Session);
		Matchmaking->Sessions[Session->Id] = std::move(Session);
	});

	const std::string SessionRoute = Route(Base + "/" + Id);
	Server.Get(SessionRoute, [&State, Matchmaking, UnknownSession, SendSession](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(State, Req, Res, MatchmakingService))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Matchmaking->Mutex);
		auto Found = Matchmaking->Sessions.find(Req.matches[1]);
		if (Found == Matchmaking->Sessions.end())
		{
			UnknownSession(Res, Req.matches[1]);
			return;
		}
		SendSession(Res, *Found->second);
	});

	Server.Put(SessionRoute, OnOwnSession([SendSession](FMatchSession* Session, const httplib::Request& Req, httplib::Response& Res) {
		rapidjson::Document Update;
		if (!ParseSessionBody(Req, Res, Update, rapidjson::kObjectType, "Expected a session document"))
		{
			return;
		}
		// The new document replaces the old one whole; it is not merged, so attributes the host
		// leaves out are gone. Registered players and the started flag are untouched, as they are
		// not part of it.
		Session->Document.Swap(Update);
		Session->LastUpdated = Clock::now();
		SendSession(Res, *Session);
	}));

	Server.Delete(SessionRoute, OnOwnSession([Matchmaking](FMatchSession* Session, const httplib::Request&, httplib::Response& Res) {
		// This destroys the object Session points to, so nothing after it may use the pointer.
		Matchmaking->Sessions.erase(Session->Id);
		Res.status = 204;
	}));

	for (const char* Action : {"heartbeat", "start", "stop"})
	{
		// Copied into a string that each handler captures, since the three routes share one body.
		// A heartbeat only refreshes the time, which is reported to clients and ends no session by
		// itself.
		const std::string Name = Action;
		Server.Post(Route(Base + "/" + Id + "/" + Name), OnOwnSession([Name](FMatchSession* Session, const httplib::Request&, httplib::Response& Res) {
			Session->LastUpdated = Clock::now();
			if (Name != "heartbeat")
			{
				Session->bStarted = Name == "start";
			}
			Res.status = 204;
		}));
	}

	// Registration by the host; players registered together become each other's recent players.
	const std::string PlayersRoute = Route(Base + "/" + Id + "/players");
	Server.Post(PlayersRoute, OnOwnSession([Friends, SendSession](FMatchSession* Session, const httplib::Request& Req, httplib::Response& Res) {
		rapidjson::Document Body;
		if (!ParseSessionBody(Req, Res, Body, rapidjson::kObjectType, "Expected {\"publicPlayers\":[...],\"privatePlayers\":[...]}"))
		{
			return;
		}
		const std::vector<std::string> Public = StringArray(Body.HasMember("publicPlayers") ? &Body["publicPlayers"] : nullptr);
		const std::vector<std::string> Private = StringArray(Body.HasMember("privatePlayers") ? &Body["privatePlayers"] : nullptr);
		// Counts the players who are not in the session yet, so that registering someone again
		// needs no room. With 3 of 4 public places taken, a request naming one known and one new
		// player counts 1 and fits.
		size_t NewPublic = 0;
		size_t NewPrivate = 0;
		for (const std::string& Player : Public)
		{
			NewPublic += Session->HasPlayer(Player) ? 0 : 1;
		}
		for (const std::string& Player : Private)
		{
			NewPrivate += Session->HasPlayer(Player) ? 0 : 1;
		}
		// Tested before anything is added: either there is room for all the new players or the
		// session stays as it was.
		if (NewPublic > static_cast<size_t>(Session->OpenPublic()) || NewPrivate > static_cast<size_t>(Session->OpenPrivate()))
		{
			SendError(Res, 400, "errors.com.dravikgames.modules.matchmaking.too_many_players", "The session has no room for these players", 12103,
				MatchmakingService);
			return;
		}
		// Public players are added first, so someone named in both lists ends up in the public
		// one. The test against the session also drops players repeated within a list.
		for (const auto& [List, Players] : {std::make_pair(&Session->PublicPlayers, &Public), std::make_pair(&Session->PrivatePlayers, &Private)})
		{
			for (const std::string& Player : *Players)
			{
				if (!Session->HasPlayer(Player))
				{
					List->push_back(Player);
				}
			}
		}
		{
			// All players now in the session, not just the ones added by this request, so a late
			// joiner and the earlier players meet each other. Three players give six entries, one
			// for each ordered pair, all with the same time.
			std::vector<std::string> Everyone = Session->PublicPlayers;
			Everyone.insert(Everyone.end(), Session->PrivatePlayers.begin(), Session->PrivatePlayers.end());
			const auto Now = Clock::now();
			// Taken while the matchmaking lock is held. Keep this order: code that took the
			// friends lock first and then the matchmaking one could deadlock with this.
			std::lock_guard<std::mutex> FriendsLock(Friends->Mutex);
			for (const std::string& A : Everyone)
			{
				for (const std::string& B : Everyone)
				{
					if (A != B)
					{
						Friends->Recent[A][B] = Now;
					}
				}
			}
		}
		Session->LastUpdated = Clock::now();
		SendSession(Res, *Session);
	}));

	Server.Delete(PlayersRoute, OnOwnSession([SendSession](FMatchSession* Session, const httplib::Request& Req, httplib::Response& Res) {
		rapidjson::Document Body;
		if (!ParseSessionBody(Req, Res, Body, rapidjson::kArrayType, "Expected an array of account ids"))
		{
			return;
		}
		for (const std::string& Player : StringArray(&Body))
		{
			for (std::vector<std::string>* List : {&Session->PublicPlayers, &Session->PrivatePlayers})
			{
				// Each name is removed from both lists, so the request need not say which one it
				// was in; a name in neither is ignored.
				List->erase(std::remove(List->begin(), List->end(), Player), List->end());
			}
		}
		Session->LastUpdated = Clock::now();
		SendSession(Res, *Session);
	}));

	// A player's own account asks to join; the host registers it once it connects.
	Server.Post(Route(Base + "/" + Id + "/join"), [&State, Matchmaking, UnknownSession](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.get_param_value("accountId");
		if (!OwnBearer(State, Req, Res, AccountId, "matchmaking:session:join:" + AccountId, MatchmakingService))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Matchmaking->Mutex);
		auto Found = Matchmaking->Sessions.find(Req.matches[1]);
		if (Found == Matchmaking->Sessions.end())
		{
			UnknownSession(Res, Req.matches[1]);
			return;
		}
		// A registered player may come back even when the session is full. Neither number is
		// negative, so a sum of 0 means no free place of either kind. Passing this reserves
		// nothing; the place is taken when the host registers the player.
		if (!Found->second->HasPlayer(AccountId) && Found->second->OpenPublic() + Found->second->OpenPrivate() == 0)
		{
			SendError(Res, 400, "errors.com.dravikgames.modules.matchmaking.session_full", "The session is full", 12104, MatchmakingService);
			return;
		}
		Res.status = 204;
	});

	// A player in the session invites others: each gets the session over XMPP.
	Server.Post(Route(Base + "/" + Id + "/invite"), [&State, Xmpp, Matchmaking, UnknownSession](const httplib::Request& Req, httplib::Response& Res) {
		auto Token = Bearer(State, Req, Res, MatchmakingService);
		if (!Token)
		{
			return;
		}
		rapidjson::Document Body;
		if (!ParseSessionBody(Req, Res, Body, rapidjson::kArrayType, "Expected an array of account ids"))
		{
			return;
		}
		// Declared before the lock for the same reason as in the friends routes: the admin shell
		// runs after the sessions are unlocked.
		FXmppAdmin::FBatch Batch(*Xmpp);
		std::lock_guard<std::mutex> Lock(Matchmaking->Mutex);
		auto Found = Matchmaking->Sessions.find(Req.matches[1]);
		if (Found == Matchmaking->Sessions.end())
		{
			UnknownSession(Res, Req.matches[1]);
			return;
		}
		// A token without an account cannot invite, since the invitation has to name a player as
		// its sender.
		if (Token->AccountId.empty() || !Found->second->HasPlayer(Token->AccountId))
		{
			SendError(Res, 403, "errors.com.dravikgames.modules.matchmaking.not_in_session", "Only a player of the session may invite to it", 12105,
				MatchmakingService);
			return;
		}
		for (const std::string& Invitee : StringArray(&Body))
		{
			// An invitee that does not exist is skipped without an error, so one wrong id does not
			// stop the other invitations and the answer is still 204.
			if (!State.FindAccount(Invitee))
			{
				continue;
			}
			// The invite names the session by the engine's default session name: the request does not carry one.
			Batch.Notify(Invitee, GameInviteType,
				"{\"fromId\":" + JsonQuote(Token->AccountId) + ",\"sessionName\":\"GameSession\",\"clientId\":" + JsonQuote(Token->ClientId) +
					",\"sessionSettings\":" + Found->second->ToJson() + "}");
		}
		Res.status = 204;
	});
}

// ---- Groups ----------------------------------------------------------------------------------

const char* const GroupsService = "com.dravikgames.groups";
// The namespace's limits, as the configuration routes give them.
constexpr int GroupHeadcountLimit = 100;
// Compared when an account creates a group, with its groups of all namespaces together.
constexpr int GroupMembershipLimit = 10;

// What a group keeps for a member, under the member's account id. The owner has an entry too, so
// it counts in the group's size.
struct FGroupMember
{
	bool bAdmin = false;
	Clock::time_point JoinedAt;
};

// An open invitation, kept under the invited account's id. Host is the admin who sent it, by which
// the list of outgoing invitations is found.
struct FGroupInvitation
{
	std::string Host;
	Clock::time_point SentAt;
};

// A group with everything that belongs to it, so that erasing the group ends its invitations,
// applications and blacklist as well. The owner stays among Members: the routes refuse to remove
// or block the owner, and hand the group to existing members only.
struct FGroup
{
	std::string Id;
	std::string Namespace;
	std::string Name;
	std::string Motto;
	std::string Language;
	std::string Description;
	bool bInviteOnly = false;
	std::string Owner;
	Clock::time_point CreatedAt;
	Clock::time_point UpdatedAt;
	std::map<std::string, FGroupMember> Members;
	std::map<std::string, FGroupInvitation> Invitations;
	std::map<std::string, Clock::time_point> Applications;
	// account -> whether it was blocked while applying
	std::map<std::string, bool> Blacklist;

	// Membership comes first: someone outside the group is no admin. The owner counts as one even
	// when its bAdmin flag is off.
	bool IsAdmin(const std::string& AccountId) const
	{
		auto Found = Members.find(AccountId);
		return Found != Members.end() && (Found->second.bAdmin || AccountId == Owner);
	}

	void WriteInfo(Writer& W) const
	{
		W.StartObject();
		Key(W, "id", Id);
		Key(W, "namespace", Namespace);
		Key(W, "name", Name);
		Key(W, "motto", Motto);
		Key(W, "lang", Language);
		Key(W, "description", Description);
		Key(W, "owner", Owner);
		W.Key("inviteOnly");
		W.Bool(bInviteOnly);
		W.Key("size");
		W.Uint(static_cast<unsigned>(Members.size()));
		Key(W, "createdAt", ToIso8601(CreatedAt));
		Key(W, "updatedAt", ToIso8601(UpdatedAt));
		W.EndObject();
	}

	// Reads the display fields of a create or update body; false when it is no object.
	bool ReadDisplayFields(const std::string& Body)
	{
		// A member that is missing or of the wrong type leaves the field as it was, so an update
		// may send only what changes. The id, the namespace and the owner are not read, so a body
		// cannot set them.
		rapidjson::Document Doc;
		Doc.Parse(Body.c_str(), Body.size());
		if (Doc.HasParseError() || !Doc.IsObject())
		{
			return false;
		}
		auto Text = [&Doc](const char* Name, std::string& Out) {
			auto It = Doc.FindMember(Name);
			if (It != Doc.MemberEnd() && It->value.IsString())
			{
				Out.assign(It->value.GetString(), It->value.GetStringLength());
			}
		};
		Text("name", Name);
		Text("motto", Motto);
		Text("lang", Language);
		Text("description", Description);
		auto InviteOnly = Doc.FindMember("inviteOnly");
		if (InviteOnly != Doc.MemberEnd() && InviteOnly->value.IsBool())
		{
			bInviteOnly = InviteOnly->value.GetBool();
		}
		return true;
	}
};

struct FGroupsState
{
	std::mutex Mutex;
	std::map<std::string, FGroup> Groups;
};

// Writes {"elements":[...]} with one object per entry that Each writes.
template <typename TEach>
void SendElements(httplib::Response& Res, TEach&& Each)
{
	// Like SendArray, but with the array inside an object. Each runs while the caller still holds
	// its lock and has to write complete values.
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.StartObject();
	W.Key("elements");
	W.StartArray();
	Each(W);
	W.EndArray();
	W.EndObject();
	SendJson(Res, 200, Buffer);
}

// All groups live in one map across namespaces, under one mutex. Most routes are built with
// OnGroup, which takes the lock and finds the group, so their handlers must not lock again.
void RegisterGroups(httplib::Server& Server, FBackendState& State)
{
	auto Groups = std::make_shared<FGroupsState>();
	// A capture of its own that may be empty. Routes that start with a namespace therefore have
	// the account as the second capture.
	const std::string Ns = "([0-9a-zA-Z_.-]*)";
	// The group's id is the first capture, and an account further along the path the second.
	const std::string GroupBase = "/api/v1/groups/" + std::string(Id);

	// Every groups route needs a user's token; its account is the caller.
	auto Caller = [&State](const httplib::Request& Req, httplib::Response& Res) -> std::string {
		// An empty result means that the answer has been sent: a 401 without a live token, or a
		// 403 for a token that belongs to no account.
		auto Token = Bearer(State, Req, Res, GroupsService);
		if (Token && Token->AccountId.empty())
		{
			SendError(Res, 403, "errors.com.dravikgames.common.missing_permission", "Groups are for players' accounts", 1023, GroupsService);
			return std::string();
		}
		return Token ? Token->AccountId : std::string();
	};
	auto NoGroup = [](httplib::Response& Res, const std::string& GroupId) {
		SendError(Res, 404, "errors.com.dravikgames.groups.group_not_found", "Group " + GroupId + " does not exist", 16001, GroupsService);
	};
	auto NotAdmin = [](httplib::Response& Res) {
		SendError(Res, 403, "errors.com.dravikgames.groups.not_an_admin", "Only an admin of the group may do this", 16006, GroupsService);
	};
	// The group of the path and the caller, or an answer already sent. The caller holds the lock.
	struct FTarget
	{
		// Null when the request was refused. Otherwise it points into the groups map and is valid
		// until the lock is released or the group is erased.
		FGroup* Group = nullptr;
		std::string Caller;
	};
	auto Target = [Groups, Caller, NoGroup](const httplib::Request& Req, httplib::Response& Res) {
		FTarget Out;
		Out.Caller = Caller(Req, Res);
		if (Out.Caller.empty())
		{
			return Out;
		}
		auto Found = Groups->Groups.find(Req.matches[1]);
		if (Found == Groups->Groups.end())
		{
			NoGroup(Res, Req.matches[1]);
			return Out;
		}
		Out.Group = &Found->second;
		return Out;
	};

	// The group, when the caller is one of its admins; otherwise the refusal has been sent.
	auto AdminTarget = [Target, NotAdmin](const httplib::Request& Req, httplib::Response& Res) {
		FTarget Out = Target(Req, Res);
		if (Out.Group && !Out.Group->IsAdmin(Out.Caller))
		{
			NotAdmin(Res);
			Out.Group = nullptr;
		}
		return Out;
	};

	// A route on the group of its path: the handler runs under the lock with the caller known
	// (and, for Admin, one of the group's admins); otherwise the refusal has been sent.
	enum class EGroupAccess
	{
		// Asks for a player's token and an existing group, not for membership. That lets outsiders
		// read a group, apply or accept an invitation; handlers that need more check it
		// themselves.
		Member,
		Admin
	};
	auto OnGroup = [Groups, Target, AdminTarget](EGroupAccess Access, auto Handler) {
		return [Groups, Target, AdminTarget, Access, Handler](const httplib::Request& Req, httplib::Response& Res) {
			// Held through the look-up and the handler, so the group cannot be changed or deleted
			// between the check of the caller's rights and the change.
			std::lock_guard<std::mutex> Lock(Groups->Mutex);
			const FTarget At = Access == EGroupAccess::Admin ? AdminTarget(Req, Res) : Target(Req, Res);
			if (At.Group)
			{
				Handler(At, Req, Res);
			}
		};
	};

	Server.Post(Route("/api/v1/groups/in/" + Ns), [Groups, Caller](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Self = Caller(Req, Res);
		if (Self.empty())
		{
			return;
		}
		// Read and checked before the lock. The group starts empty, so a body without a name
		// leaves Name empty and is refused.
		FGroup Group;
		if (!Group.ReadDisplayFields(Req.body) || Group.Name.empty())
		{
			SendError(Res, 400, "errors.com.dravikgames.groups.invalid_group", "A group needs a name", 16002, GroupsService);
			return;
		}
		std::lock_guard<std::mutex> Lock(Groups->Mutex);
		size_t Memberships = 0;
		for (const auto& [GroupId, Other] : Groups->Groups)
		{
			Memberships += Other.Members.count(Self);
		}
		// An account in 9 groups may create its tenth; one already in 10 is refused. The groups it
		// belongs to count, whether or not it owns them.
		if (Memberships >= static_cast<size_t>(GroupMembershipLimit))
		{
			SendError(Res, 400, "errors.com.dravikgames.groups.membership_limit", "The account is in as many groups as it may be", 16010, GroupsService);
			return;
		}
		Group.Id = FBackendState::NewId(16);
		Group.Namespace = Req.matches[1];
		Group.Owner = Self;
		Group.CreatedAt = Group.UpdatedAt = Clock::now();
		// The creator is entered as a member and an admin, with the same time as the group's
		// creation.
		Group.Members[Self] = FGroupMember{true, Group.CreatedAt};
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		// Written before the group is moved into the map, which empties the local's strings. The
		// answer itself is sent from the buffer afterwards.
		Group.WriteInfo(W);
		Groups->Groups[Group.Id] = std::move(Group);
		SendJson(Res, 200, Buffer);
	});

	Server.Get(Route("/api/v1/groups/in/" + Ns), [Groups, Caller](const httplib::Request& Req, httplib::Response& Res) {
		if (Caller(Req, Res).empty())
		{
			return;
		}
		// Matched against the name without regard to the case of ASCII letters. Without q the
		// query is empty, which find locates at position 0 in each name, so the whole namespace is
		// listed.
		std::string Query = Req.get_param_value("q");
		std::transform(Query.begin(), Query.end(), Query.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
		const std::string Namespace = Req.matches[1];
		std::lock_guard<std::mutex> Lock(Groups->Mutex);
		SendElements(Res, [&](Writer& W) {
			for (const auto& [GroupId, Group] : Groups->Groups)
			{
				std::string Name = Group.Name;
				std::transform(Name.begin(), Name.end(), Name.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
				if (Group.Namespace == Namespace && Name.find(Query) != std::string::npos)
				{
					Group.WriteInfo(W);
				}
			}
		});
	});

	Server.Get(Route(GroupBase), OnGroup(EGroupAccess::Member, [](const FTarget& At, const httplib::Request&, httplib::Response& Res) {
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		At.Group->WriteInfo(W);
		SendJson(Res, 200, Buffer);
	}));

	Server.Post(Route(GroupBase), OnGroup(EGroupAccess::Admin, [](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
		// The body is applied to a copy, so a bad body or an empty name leaves the stored group
		// unchanged instead of half updated.
		FGroup Updated = *At.Group;
		if (!Updated.ReadDisplayFields(Req.body) || Updated.Name.empty())
		{
			SendError(Res, 400, "errors.com.dravikgames.groups.invalid_group", "A group needs a name", 16002, GroupsService);
			return;
		}
		Updated.UpdatedAt = Clock::now();
		*At.Group = std::move(Updated);
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		At.Group->WriteInfo(W);
		SendJson(Res, 200, Buffer);
	}));

	Server.Delete(Route(GroupBase), OnGroup(EGroupAccess::Member, [Groups](const FTarget& At, const httplib::Request&, httplib::Response& Res) {
		// Stricter than the admin access: an admin who is not the owner may not delete the group.
		if (At.Group->Owner != At.Caller)
		{
			SendError(Res, 403, "errors.com.dravikgames.groups.not_the_owner", "Only the owner may delete the group", 16007, GroupsService);
			return;
		}
		// Destroys the group At points to; nothing after this line may read At.Group.
		Groups->Groups.erase(At.Group->Id);
		Res.status = 204;
	}));

	Server.Get(Route(GroupBase + "/members"), OnGroup(EGroupAccess::Member, [](const FTarget& At, const httplib::Request&, httplib::Response& Res) {
		const FGroup* Group = At.Group;
		SendElements(Res, [&](Writer& W) {
			for (const auto& [Member, Entry] : Group->Members)
			{
				W.StartObject();
				Key(W, "accountId", Member);
				W.Key("admin");
				W.Bool(Entry.bAdmin || Member == Group->Owner);
				W.Key("isOwner");
				W.Bool(Member == Group->Owner);
				Key(W, "joinedAt", ToIso8601(Entry.JoinedAt));
				W.EndObject();
			}
		});
	}));

	// Leaving (the member itself) or removal (an admin); the owner hands the group over first.
	Server.Delete(Route(GroupBase + "/members/" + Id), OnGroup(EGroupAccess::Member, [NotAdmin](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
		const std::string Member = Req.matches[2];
		if (Member != At.Caller && !At.Group->IsAdmin(At.Caller))
		{
			NotAdmin(Res);
			return;
		}
		// The owner is tested first, so erase does not run for it and the group keeps its owner.
		// For someone else erase does the removal and tells by its count whether the account was a
		// member.
		if (Member == At.Group->Owner || At.Group->Members.erase(Member) == 0)
		{
			SendError(Res, 400, "errors.com.dravikgames.groups.cannot_remove", "The account is not a member the group can lose", 16008, GroupsService);
			return;
		}
		Res.status = 204;
	}));

	for (const bool bPromote : {true, false})
	{
		// PUT promotes and DELETE demotes with the same checks, so one handler serves both. Either
		// may be repeated: setting the flag to the value it has still answers 204.
		auto Handler = OnGroup(EGroupAccess::Member, [bPromote](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
			auto Member = At.Group->Members.find(Req.matches[2]);
			if (At.Group->Owner != At.Caller || Member == At.Group->Members.end())
			{
				SendError(Res, 403, "errors.com.dravikgames.groups.not_the_owner", "Only the owner may change the admins, and only of members", 16007, GroupsService);
				return;
			}
			Member->second.bAdmin = bPromote;
			Res.status = 204;
		});
		if (bPromote)
		{
			Server.Put(Route(GroupBase + "/admins/" + Id), Handler);
		}
		else
		{
			Server.Delete(Route(GroupBase + "/admins/" + Id), Handler);
		}
	}

	Server.Put(Route(GroupBase + "/owner/" + Id), OnGroup(EGroupAccess::Member, [](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
		const std::string NewOwner = Req.matches[2];
		if (At.Group->Owner != At.Caller || !At.Group->Members.count(NewOwner))
		{
			SendError(Res, 403, "errors.com.dravikgames.groups.not_the_owner", "Only the owner may hand the group to a member", 16007, GroupsService);
			return;
		}
		At.Group->Owner = NewOwner;
		// Set explicitly so that the new owner stays an admin after handing the group on. The
		// former owner remains a member and keeps the flag it had.
		At.Group->Members[NewOwner].bAdmin = true;
		At.Group->UpdatedAt = Clock::now();
		Res.status = 204;
	}));

	// Invitations: an admin invites, the invited account accepts or rejects, either cancels.
	Server.Get(Route(GroupBase + "/invitations"), OnGroup(EGroupAccess::Admin, [](const FTarget& At, const httplib::Request&, httplib::Response& Res) {
		SendElements(Res, [&](Writer& W) {
			for (const auto& [Invitee, Invitation] : At.Group->Invitations)
			{
				W.StartObject();
				Key(W, "accountId", Invitee);
				Key(W, "groupHost", Invitation.Host);
				Key(W, "sentAt", ToIso8601(Invitation.SentAt));
				W.EndObject();
			}
		});
	}));

	Server.Post(Route(GroupBase + "/invitations/" + Id), OnGroup(EGroupAccess::Admin, [&State](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
		const std::string Invitee = Req.matches[2];
		// Members need no invitation, and a blacklisted account has to be taken off the list
		// first. All three cases give the same answer, which does not say which one applied.
		if (!State.FindAccount(Invitee) || At.Group->Members.count(Invitee) || At.Group->Blacklist.count(Invitee))
		{
			SendError(Res, 400, "errors.com.dravikgames.groups.cannot_invite", "The account cannot be invited to the group", 16011, GroupsService);
			return;
		}
		if (At.Group->Members.size() >= static_cast<size_t>(GroupHeadcountLimit))
		{
			SendError(Res, 400, "errors.com.dravikgames.groups.group_full", "The group is full", 16012, GroupsService);
			return;
		}
		// Inviting an account again replaces the earlier invitation, with the new host and time,
		// rather than adding a second.
		At.Group->Invitations[Invitee] = FGroupInvitation{At.Caller, Clock::now()};
		Res.status = 204;
	}));

	Server.Delete(Route(GroupBase + "/invitations/" + Id), OnGroup(EGroupAccess::Member, [NotAdmin](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
		const std::string Invitee = Req.matches[2];
		// The invited account may drop its own invitation, and any admin may cancel it, not only
		// the one who sent it.
		if (Invitee != At.Caller && !At.Group->IsAdmin(At.Caller))
		{
			NotAdmin(Res);
			return;
		}
		if (At.Group->Invitations.erase(Invitee) == 0)
		{
			SendError(Res, 404, "errors.com.dravikgames.groups.invitation_not_found", "No invitation of that account", 16013, GroupsService);
			return;
		}
		Res.status = 204;
	}));

	// Accepting or rejecting an invitation (the invited account) or an application (an admin).
	for (const char* List : {"invitations", "applications"})
	{
		for (const char* Answer : {"accept", "reject"})
		{
			// The two loops register four routes on one body; the flags are computed here and
			// captured by value, so no string is compared per request.
			const bool bInvitation = std::string(List) == "invitations";
			const bool bAccept = std::string(Answer) == "accept";
			Server.Post(Route(GroupBase + "/" + List + "/" + Id + "/" + Answer), OnGroup(EGroupAccess::Member, [NotAdmin, bInvitation, bAccept](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
				const std::string Account = Req.matches[2];
				// Who may answer depends on who asked: an invitation is for the invited account
				// itself, an application for an admin of the group.
				if (bInvitation ? Account != At.Caller : !At.Group->IsAdmin(At.Caller))
				{
					NotAdmin(Res);
					return;
				}
				// erase both looks up and consumes the request, so accepting or rejecting it a
				// second time gives 404.
				const bool bPending = bInvitation ? At.Group->Invitations.erase(Account) > 0 : At.Group->Applications.erase(Account) > 0;
				if (!bPending)
				{
					SendError(Res, 404, "errors.com.dravikgames.groups.request_not_found", "Nothing of that account waits for an answer", 16014, GroupsService);
					return;
				}
				if (bAccept)
				{
					// Joins as a plain member with the current time; promotion is left to the
					// owner.
					At.Group->Members[Account] = FGroupMember{false, Clock::now()};
					At.Group->UpdatedAt = Clock::now();
				}
				Res.status = 204;
			}));
		}
	}

	// Applications: an account applies (or withdraws); admins see and answer them.
	Server.Get(Route(GroupBase + "/applications"), OnGroup(EGroupAccess::Admin, [](const FTarget& At, const httplib::Request&, httplib::Response& Res) {
		SendElements(Res, [&](Writer& W) {
			for (const auto& [Applicant, SentAt] : At.Group->Applications)
			{
				W.StartObject();
				Key(W, "accountId", Applicant);
				Key(W, "sentAt", ToIso8601(SentAt));
				W.EndObject();
			}
		});
	}));

	for (const bool bApply : {true, false})
	{
		auto Handler = OnGroup(EGroupAccess::Member, [NotAdmin, bApply](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
			const std::string Applicant = Req.matches[2];
			if (Applicant != At.Caller)
			{
				NotAdmin(Res);
				return;
			}
			// Withdrawing is answered with 204 whether or not an application was waiting.
			if (!bApply)
			{
				At.Group->Applications.erase(Applicant);
				Res.status = 204;
				return;
			}
			if (At.Group->bInviteOnly || At.Group->Members.count(Applicant))
			{
				SendError(Res, 400, "errors.com.dravikgames.groups.cannot_apply", "The group takes no application from the account", 16015, GroupsService);
				return;
			}
			if (At.Group->Blacklist.count(Applicant))
			{
				// Records that the blocked account tried to apply, which the blacklist route
				// reports to admins as "applicant". The application itself is refused.
				At.Group->Blacklist[Applicant] = true;
				SendError(Res, 403, "errors.com.dravikgames.groups.blacklisted", "The account is on the group's blacklist", 16016, GroupsService);
				return;
			}
			At.Group->Applications[Applicant] = Clock::now();
			Res.status = 204;
		});
		if (bApply)
		{
			Server.Post(Route(GroupBase + "/applications/" + Id), Handler);
		}
		else
		{
			Server.Delete(Route(GroupBase + "/applications/" + Id), Handler);
		}
	}

	Server.Get(Route(GroupBase + "/blacklist"), OnGroup(EGroupAccess::Admin, [](const FTarget& At, const httplib::Request&, httplib::Response& Res) {
		SendElements(Res, [&](Writer& W) {
			for (const auto& [Blocked, bApplicant] : At.Group->Blacklist)
			{
				W.StartObject();
				Key(W, "accountId", Blocked);
				W.Key("applicant");
				W.Bool(bApplicant);
				W.EndObject();
			}
		});
	}));

	for (const bool bBlock : {true, false})
	{
		auto Handler = OnGroup(EGroupAccess::Member, [NotAdmin, bBlock](const FTarget& At, const httplib::Request& Req, httplib::Response& Res) {
			const std::string Account = Req.matches[2];
			// The owner cannot be put on the blacklist, since blocking also removes the account
			// from the members and the group would then have an owner who is none.
			if (!At.Group->IsAdmin(At.Caller) || Account == At.Group->Owner)
			{
				NotAdmin(Res);
				return;
			}
			if (bBlock)
			{
				// One step does two things: it withdraws a waiting application and remembers in
				// the entry whether there was one. Invitation and membership go as well, so a
				// blocked account has no way left into the group.
				At.Group->Blacklist[Account] = At.Group->Applications.erase(Account) > 0;
				At.Group->Invitations.erase(Account);
				At.Group->Members.erase(Account);
			}
			else
			{
				// Only lifts the block; a former member has to be invited or to apply again.
				At.Group->Blacklist.erase(Account);
			}
			Res.status = 204;
		});
		if (bBlock)
		{
			Server.Put(Route(GroupBase + "/blacklist/" + Id), Handler);
		}
		else
		{
			Server.Delete(Route(GroupBase + "/blacklist/" + Id), Handler);
		}
	}

	// A user's memberships, applications and invitations in a namespace: the user's own only.
	const std::string UserBase = "/api/v1/user/in/" + Ns + "/" + Id;
	// For the routes under a user's path, where the namespace is the first capture and the user
	// the second. False means the refusal has been sent.
	auto OwnUser = [Caller](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Self = Caller(Req, Res);
		if (!Self.empty() && Self != std::string(Req.matches[2]))
		{
			SendForbidden(Res, "groups:user:" + std::string(Req.matches[2]), GroupsService);
			return false;
		}
		return !Self.empty();
	};
	Server.Get(Route(UserBase + "/membership"), [Groups, OwnUser](const httplib::Request& Req, httplib::Response& Res) {
		if (!OwnUser(Req, Res))
		{
			return;
		}
		const std::string Namespace = Req.matches[1];
		const std::string Self = Req.matches[2];
		std::lock_guard<std::mutex> Lock(Groups->Mutex);
		SendElements(Res, [&](Writer& W) {
			for (const auto& [GroupId, Group] : Groups->Groups)
			{
				auto Member = Group.Members.find(Self);
				if (Group.Namespace != Namespace || Member == Group.Members.end())
				{
					continue;
				}
				W.StartObject();
				Key(W, "accountId", Self);
				W.Key("admin");
				W.Bool(Group.IsAdmin(Self));
				W.Key("isOwner");
				W.Bool(Group.Owner == Self);
				Key(W, "joinedAt", ToIso8601(Member->second.JoinedAt));
				Key(W, "namespace", Group.Namespace);
				Key(W, "groupId", Group.Id);
				Key(W, "name", Group.Name);
				Key(W, "owner", Group.Owner);
				W.EndObject();
			}
		});
	});
	for (const char* Direction : {"outgoing", "incoming"})
	{
		const bool bOutgoing = std::string(Direction) == "outgoing";
		Server.Get(Route(UserBase + "/applications/" + Direction), [Groups, OwnUser, bOutgoing](const httplib::Request& Req, httplib::Response& Res) {
			if (!OwnUser(Req, Res))
			{
				return;
			}
			const std::string Namespace = Req.matches[1];
			const std::string Self = Req.matches[2];
			std::lock_guard<std::mutex> Lock(Groups->Mutex);
			SendElements(Res, [&](Writer& W) {
				for (const auto& [GroupId, Group] : Groups->Groups)
				{
					// Incoming applications are those waiting in groups the user administers, so
					// other groups are skipped whole. For outgoing ones each group of the
					// namespace is searched, since the user has applied where it is not a member.
					if (Group.Namespace != Namespace || (!bOutgoing && !Group.IsAdmin(Self)))
					{
						continue;
					}
					for (const auto& [Applicant, SentAt] : Group.Applications)
					{
						// Outgoing keeps the user's own application; incoming shows all applicants
						// of the group.
						if (bOutgoing && Applicant != Self)
						{
							continue;
						}
						W.StartObject();
						Key(W, "accountId", Applicant);
						Key(W, "sentAt", ToIso8601(SentAt));
						Key(W, "groupId", Group.Id);
						Key(W, "namespace", Group.Namespace);
						Key(W, "name", Group.Name);
						W.EndObject();
					}
				}
			});
		});
		Server.Get(Route(UserBase + "/invitations/" + Direction), [Groups, OwnUser, bOutgoing](const httplib::Request& Req, httplib::Response& Res) {
			if (!OwnUser(Req, Res))
			{
				return;
			}
			const std::string Namespace = Req.matches[1];
			const std::string Self = Req.matches[2];
			std::lock_guard<std::mutex> Lock(Groups->Mutex);
			SendElements(Res, [&](Writer& W) {
				for (const auto& [GroupId, Group] : Groups->Groups)
				{
					if (Group.Namespace != Namespace)
					{
						continue;
					}
					for (const auto& [Invitee, Invitation] : Group.Invitations)
					{
						// Outgoing are the invitations the user sent, recognised by their host;
						// incoming are those addressed to the user.
						if (bOutgoing ? Invitation.Host != Self : Invitee != Self)
						{
							continue;
						}
						W.StartObject();
						Key(W, "accountId", Invitee);
						Key(W, "groupHost", Invitation.Host);
						Key(W, "sentAt", ToIso8601(Invitation.SentAt));
						Key(W, "groupId", Group.Id);
						Key(W, "namespace", Group.Namespace);
						Key(W, "name", Group.Name);
						W.EndObject();
					}
				}
			});
		});
	}

	// The namespace's limits, each a bare number.
	for (const auto& [Name, Value] : {std::make_pair("headcount", GroupHeadcountLimit), std::make_pair("membership", GroupMembershipLimit)})
	{
		// A plain copy, because C++17 lambdas cannot capture a structured binding.
		const int Limit = Value;
		Server.Get(Route("/api/v1/config/" + Ns + "/limits/" + Name), [Caller, Limit](const httplib::Request& Req, httplib::Response& Res) {
			if (!Caller(Req, Res).empty())
			{
				Res.status = 200;
				// A number alone is a complete JSON value, so the body is just 100 or 10.
				Res.set_content(std::to_string(Limit), "application/json");
			}
		});
	}
}

// ---- Message inbox ---------------------------------------------------------------------------

const char* const MessagingService = "com.dravikgames.messaging";
// Messages a sender may address at once, and the largest body it may send.
constexpr size_t MaxMessageRecipients = 100;
// Measured in bytes of the decoded text, 65536 in all, not in characters.
constexpr size_t MaxMessageBodyBytes = 64 * 1024;

// From is the account the sender's token was checked for, while FromName is taken from the request
// as the sender wrote it.
struct FInboxMessage
{
	std::string Id;
	std::string From;
	std::string FromName;
	std::string Type;
	std::string Body;
	Clock::time_point Sent;
	Clock::time_point ValidUntil;
};

// Has no timer: expired messages are removed when their inbox is next opened, whether to read, to
// delete or to deliver.
struct FInboxState
{
	std::mutex Mutex;
	// account -> its messages, oldest first
	std::map<std::string, std::vector<FInboxMessage>> Inboxes;

	// Drops what has outlived its validity.
	std::vector<FInboxMessage>& Inbox(const std::string& AccountId)
	{
		// The caller must hold the mutex, also for as long as it uses the returned reference. An
		// inbox not seen before is created empty, and a message whose time is exactly now is
		// already dropped.
		std::vector<FInboxMessage>& Messages = Inboxes[AccountId];
		const auto Now = Clock::now();
		Messages.erase(std::remove_if(Messages.begin(), Messages.end(), [Now](const FInboxMessage& Message) { return Message.ValidUntil <= Now; }),
			Messages.end());
		return Messages;
	}
};

// "2026-12-31T20:00:00.000Z" and the like; false when it is no such date.
bool ParseIso8601(const std::string& Text, Clock::time_point& Out)
{
	std::tm Tm{};
	int Millis = 0;
	char Zone = 0;
	const int Read = std::sscanf(Text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &Tm.tm_year, &Tm.tm_mon, &Tm.tm_mday, &Tm.tm_hour, &Tm.tm_min, &Tm.tm_sec, &Millis, &Zone);
	// Needs the date and the time down to the second; the milliseconds may be missing.
	// "2026-12-31T20:00:00Z" yields 6 fields because the dot does not match, and a date without a
	// time yields 3 and is refused.
	if (Read < 6)
	{
		return false;
	}
	// struct tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
	Tm.tm_year -= 1900;
	Tm.tm_mon -= 1;
	// timegm takes the fields as UTC, where mktime would shift them by the machine's time zone. It
	// returns -1 on failure, which is treated as no date.
	const std::time_t Seconds = timegm(&Tm);
	if (Seconds == static_cast<std::time_t>(-1))
	{
		return false;
	}
	// Out is written on success only, so a caller's default survives a failed parse. Millis counts
	// only if the seventh field was read.
	Out = Clock::from_time_t(Seconds) + std::chrono::milliseconds(Read >= 7 ? Millis : 0);
	return true;
}

void RegisterMessages(httplib::Server& Server, FBackendState& State)
{
	auto Inboxes = std::make_shared<FInboxState>();
	auto Own = [&State](const httplib::Request& Req, httplib::Response& Res) {
		const std::string AccountId = Req.matches[1];
		return OwnBearer(State, Req, Res, AccountId, "messaging:" + AccountId, MessagingService);
	};
	auto NotFound = [](httplib::Response& Res, const std::string& MessageId) {
		SendError(Res, 404, "errors.com.dravikgames.messaging.message_not_found", "No message " + MessageId + " in the inbox", 17004, MessagingService);
	};
	const std::string Base = std::string("/api/messaging/") + Id;

	Server.Post(Route(Base + "/outbox"), [&State, Inboxes, Own](const httplib::Request& Req, httplib::Response& Res) {
		const std::string From = Req.matches[1];
		if (!Own(Req, Res))
		{
			return;
		}
		rapidjson::Document Doc;
		Doc.Parse(Req.body.c_str(), Req.body.size());
		// Gives "" for a missing member or one that is no string, so the tests below can treat
		// both as not supplied.
		auto Text = [&Doc](const char* Name) {
			auto It = Doc.IsObject() ? Doc.FindMember(Name) : Doc.MemberEnd();
			return Doc.IsObject() && It != Doc.MemberEnd() && It->value.IsString() ? std::string(It->value.GetString(), It->value.GetStringLength()) : std::string();
		};
		if (Doc.HasParseError() || !Doc.IsObject() || !Doc.HasMember("toAccountIds") || !Doc["toAccountIds"].IsArray())
		{
			SendError(Res, 400, "errors.com.dravikgames.common.json_parse_error", "Expected a message with toAccountIds", 1019, MessagingService);
			return;
		}
		// Entries that are empty or no strings have been dropped by now, so a list made up of
		// nothing else counts as having no recipients.
		const std::vector<std::string> To = StringArray(&Doc["toAccountIds"]);
		const std::string Body = Text("body");
		if (To.empty() || To.size() > MaxMessageRecipients || Body.size() > MaxMessageBodyBytes || Text("type").empty())
		{
			SendError(Res, 400, "errors.com.dravikgames.messaging.invalid_message", "A message needs a type, 1 to 100 recipients and a body of at most 64 KiB", 17001,
				MessagingService);
			return;
		}
		// The default validity is 30 days from now; ParseIso8601 overwrites it if the sender gave
		// a date.
		Clock::time_point ValidUntil = Clock::now() + std::chrono::hours(24 * 30);
		const std::string Validity = Text("validUntil");
		if (!Validity.empty() && !ParseIso8601(Validity, ValidUntil))
		{
			SendError(Res, 400, "errors.com.dravikgames.messaging.invalid_message", "validUntil is no date", 17001, MessagingService);
			return;
		}
		// All recipients are checked before anything is delivered, so one unknown account means
		// that nobody gets the message.
		for (const std::string& Recipient : To)
		{
			if (!State.FindAccount(Recipient))
			{
				SendError(Res, 404, "errors.com.dravikgames.messaging.account_not_found", "Account " + Recipient + " does not exist", 17002, MessagingService);
				return;
			}
		}
		std::lock_guard<std::mutex> Lock(Inboxes->Mutex);
		for (const std::string& Recipient : To)
		{
			// Each recipient gets a copy with its own id, so deleting it from one inbox leaves the
			// others alone. Going through Inbox also clears that recipient's expired messages.
			Inboxes->Inbox(Recipient).push_back(FInboxMessage{FBackendState::NewId(16), From, Text("fromName"), Text("type"), Body, Clock::now(), ValidUntil});
		}
		Res.status = 204;
	});

	Server.Get(Route(Base + "/inbox"), [Inboxes, Own](const httplib::Request& Req, httplib::Response& Res) {
		if (!Own(Req, Res))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Inboxes->Mutex);
		// Lists the messages without their bodies; a client fetches a body by message id with the
		// route below. Reading removes nothing.
		SendArray(Res, [&](Writer& W) {
			for (const FInboxMessage& Message : Inboxes->Inbox(Req.matches[1]))
			{
				W.StartObject();
				Key(W, "fromDravikId", Message.From);
				Key(W, "fromName", Message.FromName);
				Key(W, "messageId", Message.Id);
				Key(W, "messageType", Message.Type);
				Key(W, "timestamp", ToIso8601(Message.Sent));
				W.EndObject();
			}
		});
	});

	const std::string MessageRoute = Route(Base + "/inbox/" + Id);
	Server.Get(MessageRoute, [Inboxes, Own, NotFound](const httplib::Request& Req, httplib::Response& Res) {
		if (!Own(Req, Res))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Inboxes->Mutex);
		for (const FInboxMessage& Message : Inboxes->Inbox(Req.matches[1]))
		{
			// The search covers the caller's inbox alone, so the id of a message in another inbox
			// gives the same 404 as an unknown one.
			if (Message.Id == std::string(Req.matches[2]))
			{
				rapidjson::StringBuffer Buffer;
				Writer W(Buffer);
				W.StartObject();
				Key(W, "messageId", Message.Id);
				Key(W, "body", Message.Body);
				W.EndObject();
				SendJson(Res, 200, Buffer);
				return;
			}
		}
		NotFound(Res, Req.matches[2]);
	});

	Server.Delete(MessageRoute, [Inboxes, Own, NotFound](const httplib::Request& Req, httplib::Response& Res) {
		if (!Own(Req, Res))
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(Inboxes->Mutex);
		std::vector<FInboxMessage>& Messages = Inboxes->Inbox(Req.matches[1]);
		const std::string MessageId = Req.matches[2];
		const auto Found = std::find_if(Messages.begin(), Messages.end(), [&](const FInboxMessage& Message) { return Message.Id == MessageId; });
		if (Found == Messages.end())
		{
			NotFound(Res, MessageId);
			return;
		}
		Messages.erase(Found);
		Res.status = 204;
	});
}
} // namespace

// Calls Next only for an option it knows, because that takes the following argument. For others it
// returns false without taking anything, so the caller can offer the argument elsewhere.
bool FSocialOptions::Parse(const std::string& Arg, const std::function<std::string()>& Next)
{
	if (Arg == "--xmpp-admin-config")
	{
		XmppConfig = Next();
		return true;
	}
	if (Arg == "--prosodyctl")
	{
		Prosodyctl = Next();
		return true;
	}
	return false;
}

// Creates the two objects that friends and matchmaking share; the other services keep a state of
// their own. The handlers hold them by shared pointer, so they live on after this returns. An
// empty XmppDomain switches the XMPP pushes off and leaves the routes working.
void RegisterSocialRoutes(httplib::Server& Server, FBackendState& State, const FSocialOptions& Options, const std::string& XmppDomain)
{
	auto Xmpp = std::make_shared<FXmppAdmin>(Options, XmppDomain);
	auto Friends = std::make_shared<FFriendsState>();
	RegisterFriends(Server, State, Xmpp, Friends);
	RegisterUserCloud(Server, State);
	RegisterMatchmaking(Server, State, Xmpp, Friends);
	RegisterGroups(Server, State);
	RegisterMessages(Server, State);
}
} // namespace DevBackend
