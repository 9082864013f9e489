#include "SocialRoutes.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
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
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Every social service may be addressed with or without its service-name prefix.
const char* const Prefix = "(?:/(?:friends|qo|social|groups|account))?";
const char* const Id = "([0-9a-zA-Z_-]+)";

std::string Route(const std::string& Path)
{
	return std::string(Prefix) + Path;
}

void Key(Writer& W, const char* Name, const std::string& Value)
{
	W.Key(Name);
	W.String(Value.c_str(), static_cast<rapidjson::SizeType>(Value.size()));
}

void SendJson(httplib::Response& Res, int Status, const rapidjson::StringBuffer& Buffer)
{
	Res.status = Status;
	Res.set_content(Buffer.GetString(), Buffer.GetSize(), "application/json");
}

// An error in the backend's form, from the service that refused.
void SendError(httplib::Response& Res, int Status, const std::string& Code, const std::string& Message, int Numeric, const char* Service)
{
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.StartObject();
	Key(W, "errorCode", Code);
	Key(W, "errorMessage", Message);
	W.Key("messageVars");
	W.StartArray();
	W.EndArray();
	W.Key("numericErrorCode");
	W.Int(Numeric);
	Key(W, "originatingService", Service);
	Key(W, "intent", "prod");
	W.EndObject();
	SendJson(Res, Status, Buffer);
}

const char* const FriendsService = "com.dravikgames.friends.public";

// The caller's live token, or a 401 answer.
std::optional<FToken> Bearer(const FBackendState& State, const httplib::Request& Req, httplib::Response& Res, const char* Service)
{
	auto Token = State.CheckBearer(Req.get_header_value("Authorization"));
	if (!Token)
	{
		SendError(Res, 401, "errors.com.dravikgames.common.authentication.token_verification_failed",
			"Sorry we couldn't validate your token. Please try with a new token.", 1031, Service);
	}
	return Token;
}

// The caller's token, which must be the account's own.
bool OwnBearer(const FBackendState& State, const httplib::Request& Req, httplib::Response& Res, const std::string& AccountId, const std::string& Permission,
	const char* Service)
{
	auto Token = Bearer(State, Req, Res, Service);
	if (Token && Token->AccountId != AccountId)
	{
		SendError(Res, 403, "errors.com.dravikgames.common.missing_permission",
			"Sorry your login does not posses the permissions '" + Permission + "' needed to perform the requested operation", 1023, Service);
		return false;
	}
	return Token.has_value();
}

// A Lua string literal that reads back as Text whatever it holds.
std::string LuaQuote(const std::string& Text)
{
	std::string Out = "\"";
	for (unsigned char C : Text)
	{
		if (std::isalnum(C) || C == '@' || C == '.' || C == '-' || C == '_')
		{
			Out += static_cast<char>(C);
		}
		else
		{
			char Escape[8];
			std::snprintf(Escape, sizeof(Escape), "\\%03u", C);
			Out += Escape;
		}
	}
	return Out + "\"";
}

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
	FXmppAdmin(const FSocialOptions& Options, std::string InDomain)
		: Config(Options.XmppConfig)
		, Prosodyctl(Options.Prosodyctl)
		, Domain(std::move(InDomain))
	{
	}

	bool IsEnabled() const { return !Config.empty() && !Domain.empty(); }

	class FBatch
	{
	public:
		explicit FBatch(const FXmppAdmin& InAdmin) : Admin(InAdmin) {}

		// A typed message {"type", "payload", "timestamp"} from the backend's account.
		void Notify(const std::string& AccountId, const std::string& Type, const std::string& PayloadJson)
		{
			const std::string Body = "{\"type\":" + JsonQuote(Type) + ",\"payload\":" + PayloadJson + ",\"timestamp\":" + JsonQuote(ToIso8601(Clock::now())) + "}";
			Code += "P(st.message({from=" + LuaQuote("xmpp-admin@" + Admin.Domain) + ",to=" + LuaQuote(AccountId + "@" + Admin.Domain) +
				",type=\"normal\",id=" + LuaQuote(FBackendState::NewId(8)) + "}):tag(\"body\"):text(" + LuaQuote(Body) + "));";
		}

		// Each of the two sees the other's presence (or no longer does).
		void Link(const std::string& A, const std::string& B, bool bLinked)
		{
			Code += "L(" + LuaQuote(A) + "," + LuaQuote(B) + "," + (bLinked ? "true" : "false") + ");";
			Code += "L(" + LuaQuote(B) + "," + LuaQuote(A) + "," + (bLinked ? "true" : "false") + ");";
		}

		~FBatch() { Admin.Run(Code); }

	private:
		const FXmppAdmin& Admin;
		std::string Code;
	};

private:
	void Run(const std::string& Statements) const
	{
		if (!IsEnabled() || Statements.empty())
		{
			return;
		}
		const std::string Code = ">local st=require\"util.stanza\";local rm=require\"core.rostermanager\";local H=" + LuaQuote(Domain) +
			";local function P(s) prosody.core_post_stanza(prosody.hosts[H],s) end;"
			"local function L(u,c,on) local j=c..\"@\"..H;local r=rm.load_roster(u,H);"
			"if on then r[j]={subscription=\"both\",groups={}} else r[j]=nil end;rm.save_roster(u,H,r,j);rm.roster_push(u,H,j) end;" +
			Statements + "return \"done\"";
		std::lock_guard<std::mutex> Lock(Mutex);
		std::vector<std::string> Args = {Prosodyctl, "--config", Config, "shell", Code};
		std::vector<char*> Argv;
		for (std::string& Arg : Args)
		{
			Argv.push_back(Arg.data());
		}
		Argv.push_back(nullptr);
		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
		posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
		pid_t Child = -1;
		const int Error = posix_spawn(&Child, Prosodyctl.c_str(), &Actions, nullptr, Argv.data(), environ);
		posix_spawn_file_actions_destroy(&Actions);
		int Status = 0;
		if (Error != 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
		{
			std::fprintf(stderr, "devbackend: the XMPP server's admin shell failed (status %d)\n", Error != 0 ? Error : Status);
		}
	}

	std::string Config;
	std::string Prosodyctl;
	std::string Domain;
	mutable std::mutex Mutex;
};

// ---- Friends, block lists, recent players ---------------------------------------------------

const char* const FriendType = "com.dravikgames.friends.core.apiobjects.Friend";
const char* const FriendRemovalType = "com.dravikgames.friends.core.apiobjects.FriendRemoval";
const char* const BlockAddedType = "com.dravikgames.friends.core.apiobjects.BlockListEntryAdded";
const char* const BlockRemovedType = "com.dravikgames.friends.core.apiobjects.BlockListEntryRemoved";

struct FFriendship
{
	bool bAccepted = false;
	// Of a pending one: whether the holder of the entry sent the invitation.
	bool bOutbound = false;
	Clock::time_point Created;
};

class FFriendsState
{
public:
	std::mutex Mutex;
	// account -> other account -> the friendship as the account sees it
	std::map<std::string, std::map<std::string, FFriendship>> Friends;
	std::map<std::string, std::set<std::string>> Blocked;
	// account -> other account -> last time they played together
	std::map<std::string, std::map<std::string, Clock::time_point>> Recent;
};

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

void RegisterFriends(httplib::Server& Server, FBackendState& State, const std::shared_ptr<FXmppAdmin>& Xmpp, const std::shared_ptr<FFriendsState>& Friends)
{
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

	Server.Get(Route(std::string("/api/public/friends/") + Id), [Friends, Own](const httplib::Request& Req, httplib::Response& Res) {
		if (!Own(Req, Res, "friends"))
		{
			return;
		}
		const bool bIncludePending = Req.get_param_value("includePending") == "true";
		std::string Body = "[";
		std::lock_guard<std::mutex> Lock(Friends->Mutex);
		for (const auto& [Other, Friendship] : Friends->Friends[Req.matches[1]])
		{
			if (Friendship.bAccepted || bIncludePending)
			{
				Body += (Body.size() > 1 ? "," : "") + FriendJson(Other, Friendship);
			}
		}
		Res.status = 200;
		Res.set_content(Body + "]", "application/json");
	});

	// An invitation, or the acceptance of the other's invitation.
	Server.Post(Route(std::string("/api/public/friends/") + Id + "/" + Id), [&State, Xmpp, Friends, Own, KnownAccount](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Self = Req.matches[1];
		const std::string Other = Req.matches[2];
		if (!Own(Req, Res, "friends") || !KnownAccount(Res, Other))
		{
			return;
		}
		if (Self == Other)
		{
			SendError(Res, 400, "errors.com.dravikgames.friends.self_friendship", "You cannot be friend with yourself", 14001, FriendsService);
			return;
		}
		FXmppAdmin::FBatch Batch(*Xmpp);
		std::lock_guard<std::mutex> Lock(Friends->Mutex);
		if (Friends->Blocked[Self].count(Other) || Friends->Blocked[Other].count(Self))
		{
			SendError(Res, 403, "errors.com.dravikgames.friends.blocked", "One of the accounts blocks the other", 14005, FriendsService);
			return;
		}
		auto& Mine = Friends->Friends[Self];
		auto& Theirs = Friends->Friends[Other];
		auto Existing = Mine.find(Other);
		if (Existing != Mine.end() && Existing->second.bAccepted)
		{
			SendError(Res, 409, "errors.com.dravikgames.friends.duplicate_friendship", "Friendship between " + Self + " and " + Other + " already exists", 14009,
				FriendsService);
			return;
		}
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
			Theirs[Self].bAccepted = true;
			Batch.Link(Self, Other, true);
		}
		else
		{
			Mine[Other] = FFriendship{false, true, Clock::now()};
			Theirs[Self] = FFriendship{false, false, Clock::now()};
		}
		Batch.Notify(Self, FriendType, FriendJson(Other, Mine[Other]));
		Batch.Notify(Other, FriendType, FriendJson(Self, Theirs[Self]));
		Res.status = 204;
	});

	auto EndFriendship = [Friends](FXmppAdmin::FBatch& Batch, const std::string& Self, const std::string& Other) {
		auto& Mine = Friends->Friends[Self];
		auto Found = Mine.find(Other);
		if (Found == Mine.end())
		{
			return false;
		}
		const FFriendship Ended = Found->second;
		Mine.erase(Found);
		Friends->Friends[Other].erase(Self);
		if (Ended.bAccepted)
		{
			Batch.Link(Self, Other, false);
		}
		// The one who ends a pending invitation of the other rejects it.
		const std::string Reason = Ended.bAccepted ? "DELETED" : Ended.bOutbound ? "ABORTED" : "REJECTED";
		Batch.Notify(Self, FriendRemovalType, AccountIdJson(Other, "reason", Reason));
		Batch.Notify(Other, FriendRemovalType, AccountIdJson(Self, "reason", Reason));
		return true;
	};

	Server.Delete(Route(std::string("/api/public/friends/") + Id + "/" + Id), [Xmpp, Friends, Own, EndFriendship](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Self = Req.matches[1];
		const std::string Other = Req.matches[2];
		if (!Own(Req, Res, "friends"))
		{
			return;
		}
		FXmppAdmin::FBatch Batch(*Xmpp);
		std::lock_guard<std::mutex> Lock(Friends->Mutex);
		if (!EndFriendship(Batch, Self, Other))
		{
			SendError(Res, 404, "errors.com.dravikgames.friends.friendship_not_found", "Friendship between " + Self + " and " + Other + " does not exist", 14004,
				FriendsService);
			return;
		}
		Res.status = 204;
	});

	Server.Delete(Route(std::string("/api/public/friends/") + Id), [Xmpp, Friends, Own, EndFriendship](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Self = Req.matches[1];
		if (!Own(Req, Res, "friends"))
		{
			return;
		}
		FXmppAdmin::FBatch Batch(*Xmpp);
		std::lock_guard<std::mutex> Lock(Friends->Mutex);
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
	});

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
	Server.Post(Route(std::string("/api/public/blocklist/") + Id + "/" + Id), [Xmpp, Friends, Own, KnownAccount, EndFriendship](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Self = Req.matches[1];
		const std::string Other = Req.matches[2];
		if (!Own(Req, Res, "blocklist") || !KnownAccount(Res, Other))
		{
			return;
		}
		if (Self == Other)
		{
			SendError(Res, 400, "errors.com.dravikgames.friends.cannot_block_self", "You cannot block yourself", 14002, FriendsService);
			return;
		}
		FXmppAdmin::FBatch Batch(*Xmpp);
		std::lock_guard<std::mutex> Lock(Friends->Mutex);
		EndFriendship(Batch, Self, Other);
		if (Friends->Blocked[Self].insert(Other).second)
		{
			Batch.Notify(Self, BlockAddedType, AccountIdJson(Other));
		}
		Res.status = 204;
	});

	Server.Delete(Route(std::string("/api/public/blocklist/") + Id + "/" + Id), [Xmpp, Friends, Own](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Self = Req.matches[1];
		const std::string Other = Req.matches[2];
		if (!Own(Req, Res, "blocklist"))
		{
			return;
		}
		FXmppAdmin::FBatch Batch(*Xmpp);
		std::lock_guard<std::mutex> Lock(Friends->Mutex);
		if (Friends->Blocked[Self].erase(Other) == 0)
		{
			SendError(Res, 404, "errors.com.dravikgames.friends.not_blocked", "Account " + Other + " is not blocked", 14017, FriendsService);
			return;
		}
		Batch.Notify(Self, BlockRemovedType, AccountIdJson(Other));
		Res.status = 204;
	});

	// One list of recent players per account, whatever the namespace asked for: the players of
	// the matchmaking sessions it was registered in.
	Server.Get(Route(std::string("/api/public/list/([0-9a-zA-Z_.-]+)/") + Id + "/recentPlayers"), [&State, Friends](const httplib::Request& Req, httplib::Response& Res) {
		const std::string Self = Req.matches[2];
		if (!OwnBearer(State, Req, Res, Self, "friends:" + Self + ":recentplayers", FriendsService))
		{
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartArray();
		{
			std::lock_guard<std::mutex> Lock(Friends->Mutex);
			for (const auto& [Other, LastSeen] : Friends->Recent[Self])
			{
				W.StartObject();
				Key(W, "accountId", Other);
				Key(W, "lastSeen", ToIso8601(LastSeen));
				W.EndObject();
			}
		}
		W.EndArray();
		SendJson(Res, 200, Buffer);
	});
}
} // namespace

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

void RegisterSocialRoutes(httplib::Server& Server, FBackendState& State, const FSocialOptions& Options, const std::string& XmppDomain)
{
	auto Xmpp = std::make_shared<FXmppAdmin>(Options, XmppDomain);
	auto Friends = std::make_shared<FFriendsState>();
	RegisterFriends(Server, State, Xmpp, Friends);
}
} // namespace DevBackend
