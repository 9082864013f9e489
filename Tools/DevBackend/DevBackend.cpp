// The local development backend: speaks the backend's account and OAuth REST protocol on
// loopback with in-memory state, so the demo and the end-to-end tests need no real backend.
//
//   KovoDevBackend [--port N] [--port-file PATH] [--access-lifetime S] [--refresh-lifetime S]
//                  [--credentials-file PATH]... [--metadata ACCOUNTID:KEY:VALUE]...
//                  [--sso-domain DOMAIN]... [--xmpp-data-dir DIR --xmpp-domain DOMAIN]
//                  [--secrets-file PATH] [--stomp-port-file PATH]
//                  [--xmpp-admin-config PROSODY_CONFIG [--prosodyctl PATH]]
//
// It binds 127.0.0.1 only. Clients, accounts and exchange codes come from the credentials file
// (see CredentialsFile.h), which must be readable by its owner only. Everything the backend
// writes is its owner's only. Services may be addressed with or without their service-name path
// prefix ("/account/api/..." or "/api/..."). With --xmpp-data-dir every issued user token is
// written as the account's password into the local prosody's plain account store, so XMPP
// logins with the token succeed. --secrets-file is for leak tests: every secret the backend is
// given or issues is appended to PATH as a line "kind<TAB>value", so a test can sweep logs for
// them. The web exchange page "/exchange?exchangeCode=C&redirectUrl=U" trades the code and
// redirects to U, as the backend's web login would. The social services (SocialRoutes.h) push
// their notifications and rosters through the admin shell of the prosody configured by
// --xmpp-admin-config.

#include "AccountImageRoutes.h"
#include "BackendState.h"
#include "CredentialsFile.h"
#include "GameServicesRoutes.h"
#include "RouteHelpers.h"
#include "SocialRoutes.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

using namespace DevBackend;

namespace
{
// The groups are non-capturing, so matches[1] stays the first capture of the route's own path
// whether or not a prefix was sent. "/account/api/oauth/token" and "/api/oauth/token" reach the
// same handler.
const char* Prefix = "(?:/(?:account|qo|friends|persona|imageservice|eulatracking|launcher))?";

// Signal handlers are plain function pointers and cannot capture main's local server, so they
// reach it through this pointer.
httplib::Server* GServer = nullptr;

std::string Route(const char* Path)
{
	return std::string(Prefix) + Path;
}

// This file's errors come from the account service.
const char* const AccountService = "com.dravikgames.account.public";

// Fills in the account service's name for the shared function, so the handlers here pass only the
// error itself.
void SendError(httplib::Response& Res, const FError& Error)
{
	DevBackend::SendError(Res, Error, AccountService);
}

// The verification endpoint's answer for a dead token: a rejection of the token itself.
void SendInvalidToken(httplib::Response& Res)
{
	SendError(Res, FError{401, "errors.com.dravikgames.common.oauth.invalid_token",
					   "Sorry the token you are using is not valid", 1014});
}

void SendForbidden(httplib::Response& Res, const std::string& What)
{
	DevBackend::SendForbidden(Res, What, AccountService);
}

// Writes the session object for both the token grant and the account creation that also logs in.
// The remaining times are cut to whole seconds: an expiry 7200 s after issue, written 5 ms later,
// gives 7199. A reader should therefore not expect the full lifetime back.
void WriteToken(Writer& W, const FToken& Token)
{
	const auto Now = Clock::now();
	W.StartObject();
	Key(W, "access_token", Token.AccessToken);
	W.Key("expires_in");
	W.Int64(std::chrono::duration_cast<std::chrono::seconds>(Token.ExpiresAt - Now).count());
	Key(W, "expires_at", ToIso8601(Token.ExpiresAt));
	Key(W, "token_type", "bearer");
	// Without a refresh token all three refresh fields are left out, not written empty.
	if (!Token.RefreshToken.empty())
	{
		Key(W, "refresh_token", Token.RefreshToken);
		W.Key("refresh_expires");
		W.Int64(std::chrono::duration_cast<std::chrono::seconds>(Token.RefreshExpiresAt - Now).count());
		Key(W, "refresh_expires_at", ToIso8601(Token.RefreshExpiresAt));
	}
	if (!Token.AccountId.empty())
	{
		Key(W, "account_id", Token.AccountId);
	}
	Key(W, "client_id", Token.ClientId);
	W.Key("internal_client");
	W.Bool(true);
	Key(W, "client_service", Token.ClientService);
	W.Key("additionalInformation");
	W.StartObject();
	Key(W, "session_id", Token.SessionId);
	W.EndObject();
	W.Key("perms");
	W.StartArray();
	// A client-credentials token has no account, so it gets an empty "perms" array; the member
	// itself is still present.
	if (!Token.AccountId.empty())
	{
		W.StartObject();
		Key(W, "resource", "account:accounts:" + Token.AccountId + ":metadata");
		W.EndObject();
		W.StartObject();
		Key(W, "resource", "account:public:account:" + Token.AccountId);
		W.EndObject();
	}
	W.EndArray();
	W.EndObject();
}

void WriteExternalAuth(Writer& W, const FExternalAuth& Auth)
{
	W.StartObject();
	Key(W, "type", Auth.Type);
	Key(W, "externalAuthId", Auth.ExternalAuthId);
	Key(W, "externalDisplayName", Auth.DisplayName);
	Key(W, "dateAdded", ToIso8601(Auth.DateAdded));
	Key(W, "lastLogin", ToIso8601(Auth.LastLogin));
	Key(W, "regionInfo", "NA");
	W.EndObject();
}

void SendBadRequest(httplib::Response& Res, const std::string& Message)
{
	DevBackend::SendBadRequest(Res, Message, AccountService);
}

// Writes the token into prosody's plain account store (the account ids and tokens are hex, so
// they need no quoting in the Lua table).
class FXmppPasswordStore
{
public:
	FXmppPasswordStore(std::string InDataDir, std::string InDomain)
		: DataDir(std::move(InDataDir))
		, Domain(std::move(InDomain))
	{
	}

	void Set(const std::string& User, const std::string& Password) const
	{
		namespace fs = std::filesystem;
		// The path follows prosody's own layout, data directory, encoded host, "accounts", with
		// one .dat file per user, so both names have to be encoded the way prosody does it.
		const fs::path Dir = fs::path(DataDir) / Encode(Domain) / "accounts";
		std::error_code Error;
		fs::create_directories(Dir, Error);
		const fs::path File = Dir / (Encode(User) + ".dat");
		// The new contents go to a second file in the same directory and are renamed over the old
		// one, so prosody finds either the old password or the new one and never half a file. The
		// inner block closes the stream, and so flushes it, before the rename.
		const fs::path Temp = Dir / (Encode(User) + ".dat.tmp");
		{
			std::ofstream Out(Temp, std::ios::trunc);
			Out << "return {\n\t[\"password\"] = \"" << Password << "\";\n};\n";
		}
		// This call sets Error anew. If the directory could not be created, there is no temporary
		// file to rename either, so that failure is still reported here.
		fs::rename(Temp, File, Error);
		if (Error)
		{
			std::fprintf(stderr, "devbackend: cannot update the XMPP account of %s: %s\n", User.c_str(), Error.message().c_str());
		}
	}

private:
	// Letters are lowered and digits kept; each other byte becomes '%' and two hex digits.
	// "Chat.local" becomes "chat%2elocal", since '.' is 0x2e.
	static std::string Encode(const std::string& Text)
	{
		std::string Out;
		// The bytes are taken as unsigned because isalnum and tolower are undefined for negative
		// values, which a plain char can hold for non-ASCII text.
		for (unsigned char C : Text)
		{
			if (std::isalnum(C))
			{
				Out += static_cast<char>(std::tolower(C));
			}
			else
			{
				// Exactly '%', two hex digits and the closing zero.
				char Hex[4];
				std::snprintf(Hex, sizeof(Hex), "%%%02x", C);
				Out += Hex;
			}
		}
		return Out;
	}

	std::string DataDir;
	std::string Domain;
};

// Appends secrets to the leak-test file; lines from the server's threads never interleave.
class FSecretsFile
{
public:
	// Opens for appending, so lines from an earlier run stay. The umask shapes only a newly
	// created file; setting the permissions covers one that already existed.
	bool Open(const std::string& Path)
	{
		File = std::fopen(Path.c_str(), "a");
		if (File)
		{
			std::filesystem::permissions(Path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
		}
		return File != nullptr;
	}

	void Add(const std::string& Kind, const std::string& Value)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		if (File)
		{
			std::fprintf(File, "%s\t%s\n", Kind.c_str(), Value.c_str());
			// Flushed after each line, so a test can read the file while the backend is still
			// running.
			std::fflush(File);
		}
	}

private:
	std::mutex Mutex;
	std::FILE* File = nullptr;
};

// The last part takes the rest of the text, colons included, and empty parts are allowed, unlike
// in the credentials file. With Parts 3, "a1:url:x:y" gives a1, url and x:y. False means too few
// colons.
bool SplitArg(const std::string& Arg, size_t Parts, std::vector<std::string>& Out)
{
	Out.clear();
	size_t Start = 0;
	for (size_t I = 0; I + 1 < Parts; ++I)
	{
		const size_t Colon = Arg.find(':', Start);
		if (Colon == std::string::npos)
		{
			return false;
		}
		Out.push_back(Arg.substr(Start, Colon - Start));
		Start = Colon + 1;
	}
	Out.push_back(Arg.substr(Start));
	return true;
}

void Usage()
{
	std::fprintf(stderr,
		"usage: KovoDevBackend [--port N] [--port-file PATH] [--access-lifetime S] [--refresh-lifetime S]\n"
		"                      [--credentials-file PATH]... [--metadata ACCOUNTID:KEY:VALUE]...\n"
		"                      [--sso-domain DOMAIN]... [--xmpp-data-dir DIR --xmpp-domain DOMAIN]\n"
		"                      [--secrets-file PATH] [--stomp-port-file PATH]\n"
		"                      [--xmpp-admin-config PROSODY_CONFIG [--prosodyctl PATH]]\n"
		"                      [--fault title-file-hash|session-create]...\n");
}
} // namespace

int main(int Argc, char** Argv)
{
	// The secrets file, the port file and the XMPP account store are this user's only.
	::umask(077);
	// Declared before the server and therefore destroyed after it, which the route handlers need
	// because they hold references to this object.
	FBackendState State;
	// Zero stands for any free port, picked when the server binds.
	int Port = 0;
	std::string PortFile;
	std::string XmppDataDir;
	std::string XmppDomain;
	std::vector<std::string> Fields;
	// Kept until all arguments are read, so --metadata may stand before the --credentials-file
	// that brings its account.
	std::vector<std::vector<std::string>> MetaData;
	FSocialOptions Social;
	FGameServicesOptions GameServices;

	// The secrets file comes first, so that the credentials given on the command line reach it.
	static FSecretsFile Secrets;
	// The bound I + 1 < Argc guarantees that a value follows. A --secrets-file at the very end is
	// passed over here and ends in the usage text in the second loop, where Next finds nothing to
	// take.
	for (int I = 1; I + 1 < Argc; ++I)
	{
		if (std::string(Argv[I]) == "--secrets-file")
		{
			if (!Secrets.Open(Argv[I + 1]))
			{
				std::fprintf(stderr, "devbackend: cannot open the secrets file\n");
				return 1;
			}
			// Secrets is static, so the callback uses it without a capture and it outlives the
			// state that holds the callback.
			State.OnSecret = [](const std::string& Kind, const std::string& Value) { Secrets.Add(Kind, Value); };
		}
	}

	for (int I = 1; I < Argc; ++I)
	{
		const std::string Arg = Argv[I];
		auto Next = [&]() -> std::string {
			if (I + 1 >= Argc)
			{
				Usage();
				std::exit(2);
			}
			return Argv[++I];
		};
		if (Arg == "--port")
		{
			Port = std::atoi(Next().c_str());
		}
		else if (Arg == "--port-file")
		{
			PortFile = Next();
		}
		else if (Arg == "--access-lifetime")
		{
			// atoi gives 0 for text that is no number, and negative input is possible; max turns
			// both into a lifetime of one second.
			State.AccessLifetimeSeconds = std::max(1, std::atoi(Next().c_str()));
		}
		else if (Arg == "--refresh-lifetime")
		{
			State.RefreshLifetimeSeconds = std::max(1, std::atoi(Next().c_str()));
		}
		else if (Arg == "--credentials-file")
		{
			std::string Error;
			// Each file is loaded where it stands, so the option may be repeated. The first file
			// that fails ends the start.
			if (!LoadCredentialsFile(Next(), State, Error))
			{
				std::fprintf(stderr, "devbackend: %s\n", Error.c_str());
				return 2;
			}
		}
		else if (Arg == "--client" || Arg == "--account" || Arg == "--exchange-code")
		{
			std::fprintf(stderr, "devbackend: %s is not taken on the command line, where other users can read it; put it in the --credentials-file\n", Arg.c_str());
			return 2;
		}
		else if (Arg == "--metadata" && SplitArg(Next(), 3, Fields))
		{
			// SplitArg has left exactly three parts in Fields, which the loop after the parsing
			// indexes without a check.
			MetaData.push_back(Fields);
		}
		else if (Arg == "--secrets-file")
		{
			// The file was opened in the first pass; here only its value has to be skipped, or it
			// would be taken for an option.
			Next();
		}
		else if (Arg == "--fault")
		{
			const std::string Name = Next();
			// A misspelled name is refused at once, since a test would otherwise run without the
			// fault it asked for. A new fault has to be added here, in the usage text and where
			// HasFault asks for it.
			if (Name != "title-file-hash" && Name != "session-create")
			{
				std::fprintf(stderr, "devbackend: unknown fault %s (title-file-hash, session-create)\n", Name.c_str());
				return 2;
			}
			State.Faults.push_back(Name);
		}
		else if (Arg == "--sso-domain")
		{
			State.SsoDomains.push_back(Next());
		}
		else if (Arg == "--xmpp-data-dir")
		{
			XmppDataDir = Next();
		}
		else if (Arg == "--xmpp-domain")
		{
			XmppDomain = Next();
		}
		else if (Social.Parse(Arg, Next))
		{
		}
		else if (GameServices.Parse(Arg, Next))
		{
		}
		else
		{
			Usage();
			return 2;
		}
	}

	// All credentials files are loaded by now, so a failure here means that no file brought the
	// account.
	for (const std::vector<std::string>& Entry : MetaData)
	{
		if (!State.SetMetaData(Entry[0], Entry[1], Entry[2]))
		{
			std::fprintf(stderr, "devbackend: --metadata names an unknown account: %s\n", Entry[0].c_str());
			return 2;
		}
	}

	std::unique_ptr<FXmppPasswordStore> PasswordStore;
	// Both options are needed; with only one of them no store is made and tokens are not written
	// for prosody.
	if (!XmppDataDir.empty() && !XmppDomain.empty())
	{
		PasswordStore = std::make_unique<FXmppPasswordStore>(XmppDataDir, XmppDomain);
		// Set before the server starts, so no token issued to a request misses the store. The
		// captured reference is to a local of main, which stays alive for as long as requests are
		// served.
		State.OnUserTokenIssued = [&PasswordStore](const std::string& AccountId, const std::string& Token) {
			PasswordStore->Set(AccountId, Token);
		};
	}

	httplib::Server Server;
	GServer = &Server;
	// Handlers run on these 16 threads at the same time, so whatever they share must be locked,
	// unchanging, or set before listening starts.
	Server.new_task_queue = [] { return new httplib::ThreadPool(16); };
	Server.set_keep_alive_max_count(100);
	Server.set_post_routing_handler([](const httplib::Request&, httplib::Response& Res) {
		// The header uses the same clock as the expiry times, so a client can work out its offset
		// from the backend.
		Res.set_header("Date", ToHttpDate(Clock::now()));
	});
	Server.set_error_handler([](const httplib::Request& Req, httplib::Response& Res) {
		// Only a 404 with an empty body, as for a path without a route, gets the general error. A
		// handler that sent its own 404, such as 18051 for an unknown session, keeps its body.
		if (Res.status == 404 && Res.body.empty())
		{
			SendError(Res, FError{404, "errors.com.dravikgames.common.not_found", "Sorry the resource you were trying to find could not be found: " + Req.path, 1004});
		}
	});

	// The caller's live token; answers 401 itself when there is none.
	auto Bearer = [&State](const httplib::Request& Req, httplib::Response& Res) { return DevBackend::Bearer(State, Req, Res, AccountService); };
	// A route for any caller with a live token: the handler runs with it; otherwise the refusal
	// has been sent.
	auto OnToken = [&Bearer](auto Handler) {
		// Bearer is captured by reference to main's local, while the handler is copied into the
		// route. The handler runs only with a token present, so it may dereference the optional
		// without a test.
		return [&Bearer, Handler](const httplib::Request& Req, httplib::Response& Res) {
			if (const std::optional<FToken> Token = Bearer(Req, Res))
			{
				Handler(Token, Req, Res);
			}
		};
	};

	// OAuth token grants of every credential type.
	Server.Post(Route("/api/oauth/token"), [&State](const httplib::Request& Req, httplib::Response& Res) {
		// Two separate checks: the basic header says which client is calling, and only then does
		// the form decide which grant it gets. An empty id means the header was refused.
		const std::string ClientId = State.CheckBasicAuth(Req.get_header_value("Authorization"));
		if (ClientId.empty())
		{
			SendError(Res, FError{401, "errors.com.dravikgames.common.oauth.invalid_client", "It appears that your Authorization header may be invalid or not present, please verify that you are sending the correct headers.", 1011});
			return;
		}
		// A result without a token carries the error to send, status included.
		FGrantResult Result = State.Grant(ClientId, ParseForm(Req.body));
		if (!Result.Token)
		{
			SendError(Res, Result.Error);
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		WriteToken(W, *Result.Token);
		SendJson(Res, 200, Buffer);
	});

	// Describes the caller's own token. It asks CheckBearer directly instead of going through
	// OnToken because a dead token needs its own error code here.
	Server.Get(Route("/api/oauth/verify"), [&State](const httplib::Request& Req, httplib::Response& Res) {
		// A dead token answers invalid_token here, not the general 401.
		auto Token = State.CheckBearer(Req.get_header_value("Authorization"));
		if (!Token)
		{
			SendInvalidToken(Res);
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		// The reply holds this fixed text in place of the token value.
		Key(W, "token", "[hidden]");
		Key(W, "session_id", Token->SessionId);
		Key(W, "token_type", "bearer");
		Key(W, "client_id", Token->ClientId);
		W.Key("internal_client");
		W.Bool(true);
		Key(W, "client_service", Token->ClientService);
		if (!Token->AccountId.empty())
		{
			Key(W, "account_id", Token->AccountId);
		}
		W.Key("expires_in");
		W.Int64(std::chrono::duration_cast<std::chrono::seconds>(Token->ExpiresAt - Clock::now()).count());
		Key(W, "expires_at", ToIso8601(Token->ExpiresAt));
		Key(W, "auth_method", Token->AuthMethod);
		W.Key("perms");
		W.StartArray();
		if (!Token->AccountId.empty())
		{
			W.StartObject();
			Key(W, "resource", "account:accounts:" + Token->AccountId + ":metadata");
			W.EndObject();
			W.StartObject();
			Key(W, "resource", "account:public:account:" + Token->AccountId);
			W.EndObject();
		}
		W.EndArray();
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});

	Server.Delete(Route("/api/oauth/sessions/kill"), OnToken([&State](const std::optional<FToken>& Token, const httplib::Request& Req, httplib::Response& Res) {
		// The count of removed tokens is ignored, so a call that removes nothing also answers 204.
		// A missing killType arrives as an empty string.
		State.KillSessions(*Token, Req.get_param_value("killType"));
		Res.status = 204;
	}));

	Server.Delete(Route("/api/oauth/sessions/kill/([0-9a-zA-Z]+)"), OnToken([&State](const std::optional<FToken>& Token, const httplib::Request& Req, httplib::Response& Res) {
		// The path names the access token to end, and the caller's token goes along so that the
		// state can judge the request. False becomes a 404.
		if (!State.KillSessionByToken(*Token, Req.matches[1]))
		{
			SendError(Res, FError{404, "errors.com.dravikgames.account.auth_token.unknown_oauth_session", "Sorry we could not find the auth session", 18051});
			return;
		}
		Res.status = 204;
	}));

	Server.Get(Route("/api/oauth/sessions"), OnToken([&State](const std::optional<FToken>& Token, const httplib::Request&, httplib::Response& Res) {
		SendArray(Res, [&](Writer& W) {
			// SessionsOf returns copies, so the array is written without holding the state's lock.
			// The access and refresh tokens are left out; a session is known here by its session
			// id.
			for (const FToken& Session : State.SessionsOf(Token->AccountId))
			{
				W.StartObject();
				Key(W, "sessionId", Session.SessionId);
				Key(W, "clientId", Session.ClientId);
				Key(W, "authMethod", Session.AuthMethod);
				Key(W, "expiresAt", ToIso8601(Session.ExpiresAt));
				W.EndObject();
			}
		});
	}));

	Server.Get(Route("/api/oauth/exchange"), OnToken([&State](const std::optional<FToken>& Token, const httplib::Request&, httplib::Response& Res) {
		auto Code = State.CreateExchangeCode(*Token);
		// No code means the caller may not create one, and the answer names the permission it
		// lacks.
		if (!Code)
		{
			SendForbidden(Res, "account:oauth:exchangeTokenCode");
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		Key(W, "code", Code->Code);
		W.Key("expiresInSeconds");
		// This is the configured lifetime, 300 by default, not the time left until the code's own
		// expiry.
		W.Int(State.ExchangeCodeLifetimeSeconds);
		Key(W, "creatingClientId", Code->CreatingClientId);
		Key(W, "consumingClientId", Code->CreatingClientId);
		W.EndObject();
		SendJson(Res, 200, Buffer);
	}));

	// Needs no token. The domains are filled in while the arguments are parsed and only read here,
	// so no lock is taken.
	Server.Get(Route("/api/dravikdomains/ssodomains"), [&State](const httplib::Request&, httplib::Response& Res) {
		SendArray(Res, [&](Writer& W) {
			for (const std::string& Domain : State.SsoDomains)
			{
				W.String(Domain.c_str());
			}
		});
	});

	// The caller's own account; another account's record needs that account's token.
	auto OwnAccount = [&State, &Bearer](const httplib::Request& Req, httplib::Response& Res) -> std::optional<FAccount> {
		auto Token = Bearer(Req, Res);
		if (!Token)
		{
			return std::nullopt;
		}
		const std::string Id = Req.matches[1];
		if (Token->AccountId != Id)
		{
			SendForbidden(Res, "account:public:account:" + Id);
			return std::nullopt;
		}
		auto Account = State.FindAccount(Id);
		if (!Account)
		{
			SendError(Res, FError{404, "errors.com.dravikgames.account.account_not_found", "Sorry, we couldn't find an account for " + Id, 18007});
		}
		return Account;
	};
	// A route for the account of the path, the caller's own.
	auto OnOwnAccount = [&OwnAccount](auto Handler) {
		// The handler gets a copy of the account taken at the check, so changing it would have no
		// effect; changes go through the state by account id.
		return [&OwnAccount, Handler](const httplib::Request& Req, httplib::Response& Res) {
			if (const std::optional<FAccount> Account = OwnAccount(Req, Res))
			{
				Handler(Account, Req, Res);
			}
		};
	};

	// Another user by display name or email; registered before the own-account route, whose id
	// pattern "lookup" would match too.
	Server.Get(Route("/api/public/account/lookup"), [&State, &Bearer](const httplib::Request& Req, httplib::Response& Res) {
		// Any live token will do: the result is not tied to the caller's account, so the token
		// itself is not kept.
		if (!Bearer(Req, Res))
		{
			return;
		}
		const std::string Name = Req.get_param_value("q");
		auto Account = State.FindAccountByName(Name);
		if (!Account)
		{
			SendError(Res, FError{404, "errors.com.dravikgames.account.account_not_found", "Sorry, we couldn't find an account for " + Name, 18007});
			return;
		}
		SendLookedUpAccount(Res, *Account);
	});

	Server.Get(Route("/api/public/account/([0-9a-zA-Z_-]+)"), OnOwnAccount([](const std::optional<FAccount>& Account, const httplib::Request&, httplib::Response& Res) {
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		Key(W, "id", Account->Id);
		Key(W, "displayName", Account->DisplayName);
		Key(W, "name", Account->Name);
		Key(W, "lastName", Account->LastName);
		Key(W, "email", Account->Email);
		// The account record holds no failed logins, name changes, age group, language or
		// two-factor setting, so these fields are fixed.
		W.Key("failedLoginAttempts");
		W.Int(0);
		Key(W, "lastLogin", ToIso8601(Account->LastLogin));
		W.Key("numberOfDisplayNameChanges");
		W.Int(0);
		Key(W, "ageGroup", "UNKNOWN");
		W.Key("headless");
		W.Bool(Account->bHeadless);
		Key(W, "country", Account->Country);
		Key(W, "preferredLanguage", "en");
		W.Key("tfaEnabled");
		W.Bool(false);
		W.EndObject();
		SendJson(Res, 200, Buffer);
	}));

	Server.Get(Route("/api/accounts/([0-9a-zA-Z_-]+)/metadata"), OnOwnAccount([](const std::optional<FAccount>& Account, const httplib::Request&, httplib::Response& Res) {
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		// The map is sorted by key, so the members come out in the same order on each call.
		for (const auto& [Name, Value] : Account->MetaData)
		{
			Key(W, Name.c_str(), Value);
		}
		W.EndObject();
		SendJson(Res, 200, Buffer);
	}));

	Server.Post(Route("/api/accounts/([0-9a-zA-Z_-]+)/metadata"), OnOwnAccount([&State](const std::optional<FAccount>& Account, const httplib::Request& Req, httplib::Response& Res) {
		rapidjson::Document Doc;
		// The order matters: SetMetaData reads Doc, which is filled only when the body parsed as
		// an object. Both failures give the same 400.
		if (!ParseJsonObject(Req.body, Doc) || !State.SetMetaData(Account->Id, GetString(Doc, "key"), GetString(Doc, "value")))
		{
			SendBadRequest(Res, "Expected an object with \"key\" and \"value\"");
			return;
		}
		Res.status = 204;
	}));

	Server.Get(Route("/api/public/account/([0-9a-zA-Z_-]+)/externalAuths"), OnOwnAccount([](const std::optional<FAccount>& Account, const httplib::Request&, httplib::Response& Res) {
		SendArray(Res, [&](Writer& W) {
			for (const FExternalAuth& Auth : Account->ExternalAuths)
			{
				WriteExternalAuth(W, Auth);
			}
		});
	}));

	Server.Post(Route("/api/public/account/([0-9a-zA-Z_-]+)/externalAuths"), OnOwnAccount([&State](const std::optional<FAccount>& Account, const httplib::Request& Req, httplib::Response& Res) {
		rapidjson::Document Doc;
		// ReadObjectBody has already answered when it returns false, so the handler just leaves.
		if (!ReadObjectBody(Req, Res, Doc, AccountService))
		{
			return;
		}
		FError Error;
		// Either the new entry comes back or Error has been filled in for the reply.
		auto Auth = State.AddExternalAuth(Account->Id, GetString(Doc, "authType"), GetString(Doc, "externalAuthToken"), Error);
		if (!Auth)
		{
			SendError(Res, Error);
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		WriteExternalAuth(W, *Auth);
		SendJson(Res, 200, Buffer);
	}));

	Server.Delete(Route("/api/public/account/([0-9a-zA-Z_-]+)/externalAuths/([^/]+)"), OnOwnAccount([&State](const std::optional<FAccount>& Account, const httplib::Request& Req, httplib::Response& Res) {
		// The first capture, the account id, was used by OwnAccount; the second is the type to
		// remove.
		if (!State.RemoveExternalAuth(Account->Id, UrlDecode(Req.matches[2])))
		{
			SendError(Res, FError{404, "errors.com.dravikgames.account.external_auth_not_found", "No external auth of that type", 18060});
			return;
		}
		Res.status = 204;
	}));

	// Public records of other users, as many as the query names; unknown ids are left out.
	Server.Get(Route("/api/public/account"), [&State, &Bearer](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res))
		{
			return;
		}
		const size_t Count = Req.get_param_value_count("accountId");
		// Refused before any lookup, so one request costs at most 100 of them.
		if (Count == 0 || Count > 100)
		{
			SendBadRequest(Res, "Between 1 and 100 accountId parameters are required");
			return;
		}
		SendArray(Res, [&](Writer& W) {
			// Records follow the order of the query, and a repeated id is answered again: ids a,
			// x, a with x unknown give two records of a. Each lookup locks on its own, so the list
			// is not one snapshot of the state.
			for (size_t Index = 0; Index < Count; ++Index)
			{
				auto Account = State.FindAccount(Req.get_param_value("accountId", Index));
				if (!Account)
				{
					continue;
				}
				W.StartObject();
				Key(W, "id", Account->Id);
				Key(W, "displayName", Account->DisplayName);
				W.Key("externalAuths");
				W.StartObject();
				// An object keyed by type, not the array of the externalAuths route, and without
				// the dates that the owner sees there.
				for (const FExternalAuth& Auth : Account->ExternalAuths)
				{
					W.Key(Auth.Type.c_str());
					W.StartObject();
					Key(W, "type", Auth.Type);
					Key(W, "externalAuthId", Auth.ExternalAuthId);
					Key(W, "externalDisplayName", Auth.DisplayName);
					W.EndObject();
				}
				W.EndObject();
				W.EndObject();
			}
		});
	});

	// Any live token may create an account, including a client-credentials token that has no
	// account of its own. The caller's client id is passed on because a new session belongs to
	// that client.
	Server.Post(Route("/api/public/account"), OnToken([&State](const std::optional<FToken>& Token, const httplib::Request& Req, httplib::Response& Res) {
		rapidjson::Document Doc;
		if (!ReadObjectBody(Req, Res, Doc, AccountService))
		{
			return;
		}
		FAccount Info;
		Info.DisplayName = GetString(Doc, "displayName");
		Info.Name = GetString(Doc, "name");
		Info.LastName = GetString(Doc, "lastName");
		Info.Email = GetString(Doc, "email");
		std::string ExternalType;
		std::string ExternalToken;
		// External credentials are optional: when the member is missing or is no object, both
		// strings stay empty and CreateAccount decides on the rest.
		auto External = Doc.FindMember("externalAuth");
		if (External != Doc.MemberEnd() && External->value.IsObject())
		{
			ExternalType = GetString(External->value, "authType");
			ExternalToken = GetString(External->value, "externalAuthToken");
		}
		FError Error;
		// Only the exact text "true" asks for a session; a missing parameter or "1" does not.
		auto Created = State.CreateAccount(Info, ExternalType, ExternalToken, Req.get_param_value("authenticate") == "true", Token->ClientId, Error);
		if (!Created)
		{
			SendError(Res, Error);
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		W.Key("accountInfo");
		W.StartObject();
		Key(W, "id", Created->first.Id);
		W.Key("headless");
		W.Bool(Created->first.bHeadless);
		W.EndObject();
		Key(W, "internalAuthKey", Created->first.InternalAuthKey);
		// Present only when a session was made. It has the same form as the answer of the token
		// route, so a client can read both alike.
		if (Created->second)
		{
			W.Key("oauthSession");
			WriteToken(W, *Created->second);
		}
		W.EndObject();
		SendJson(Res, 200, Buffer);
	}));

	Server.Get(Route("/api/versioncheck"), [&Bearer](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res))
		{
			return;
		}
		Res.status = 200;
		// The answer is the same for every client version, so a client is never told to update.
		Res.set_content("{\"type\":\"NO_UPDATE\"}", "application/json");
	});

	Server.Get(Route("/api/version"), [&Bearer](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res))
		{
			return;
		}
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		Key(W, "app", "devbackend");
		Key(W, "moduleName", "DevBackend");
		Key(W, "branch", "local");
		Key(W, "buildDate", "2026-12-01T00:00:00.000Z");
		// The only value here that changes between calls; the others are fixed.
		Key(W, "serverDate", ToIso8601(Clock::now()));
		Key(W, "build", "1");
		Key(W, "cln", "1");
		Key(W, "overridePropertiesVersion", "unknown");
		Key(W, "version", "1.0.0");
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});

	// End-user agreements: one agreement per key, at version 1; an account's answer is kept in
	// memory. While an account has not accepted the current version, asking for it returns the
	// agreement; afterwards 204.
	struct FAgreementAnswers
	{
		std::mutex Mutex;
		std::map<std::pair<std::string, std::string>, bool> Accepted; // (account, key) -> accepted
	};
	// Both agreement routes hold a copy of this pointer, so the answers live as long as the
	// handlers do. They have a mutex of their own, apart from the state's.
	auto Agreements = std::make_shared<FAgreementAnswers>();
	// The parameter Key hides the helper function of that name, so the helper has to be called as
	// ::Key inside.
	auto WriteAgreement = [](Writer& W, const std::string& Key, const std::string& Locale) {
		W.StartObject();
		::Key(W, "key", Key);
		W.Key("version");
		W.Int(1);
		::Key(W, "locale", Locale.empty() ? "en" : Locale);
		::Key(W, "title", "Terms of play");
		::Key(W, "body", "Play fair and be kind to other players.");
		::Key(W, "createdTimestamp", "2026-12-01T00:00:00.000Z");
		W.Key("wasDeclined");
		W.Bool(false);
		W.Key("HasResponse");
		W.Bool(false);
		W.EndObject();
	};
	// The caller's token must belong to the account of the path.
	auto AccountBearer = [&Bearer](const httplib::Request& Req, httplib::Response& Res, const std::string& AccountId) {
		// False means that the 401 or 403 has been sent and the caller must only return.
		auto Token = Bearer(Req, Res);
		if (Token && Token->AccountId != AccountId)
		{
			SendForbidden(Res, "eulatracking:agreements:" + AccountId);
			return false;
		}
		return Token.has_value();
	};
	Server.Get(Route("/api/public/agreements/([0-9a-zA-Z_.-]+)/account/([0-9a-zA-Z_-]+)"),
		[Agreements, WriteAgreement, AccountBearer](const httplib::Request& Req, httplib::Response& Res) {
			const std::string Key = Req.matches[1];
			const std::string AccountId = Req.matches[2];
			if (!AccountBearer(Req, Res, AccountId))
			{
				return;
			}
			{
				// Held for the lookup alone; the block ends before the agreement is written.
				std::lock_guard<std::mutex> Lock(Agreements->Mutex);
				auto It = Agreements->Accepted.find({AccountId, Key});
				// No entry and a stored decline count the same, so an account that declined is
				// shown the agreement again.
				if (It != Agreements->Accepted.end() && It->second)
				{
					Res.status = 204;
					return;
				}
			}
			rapidjson::StringBuffer Buffer;
			Writer W(Buffer);
			WriteAgreement(W, Key, Req.get_param_value("locale"));
			SendJson(Res, 200, Buffer);
		});
	Server.Post(Route("/api/public/agreements/([0-9a-zA-Z_.-]+)/version/([0-9]+)/account/([0-9a-zA-Z_-]+)/(accept|decline)"),
		[Agreements, AccountBearer](const httplib::Request& Req, httplib::Response& Res) {
			// The captures are key, version, account and verb, in that order.
			const std::string Key = Req.matches[1];
			const std::string AccountId = Req.matches[3];
			if (!AccountBearer(Req, Res, AccountId))
			{
				return;
			}
			// Compared as text, so "01" is refused just as "2" is.
			if (std::string(Req.matches[2]) != "1")
			{
				SendError(Res, FError{404, "errors.com.dravikgames.eulatracking.agreement_not_found", "Agreement " + Key + " has no such version", 1004});
				return;
			}
			std::lock_guard<std::mutex> Lock(Agreements->Mutex);
			// The last answer wins: accept followed by decline stores false, and the next request
			// for the agreement returns it instead of 204.
			Agreements->Accepted[{AccountId, Key}] = std::string(Req.matches[4]) == "accept";
			Res.status = 204;
		});

	// Title files: a fixed set, listed with their hashes and served to any live token.
	struct FTitleFile
	{
		std::string Name;
		std::string Contents;
	};
	// Static, so the handlers use it without a capture, and const, so the worker threads read it
	// without a lock.
	static const std::vector<FTitleFile> TitleFiles = {
		{"motd.json", "{\"message\":\"Welcome to the demo evening\",\"playlist\":\"duos\"}"},
		{"tuning.ini", "[Match]\nRoundSeconds=300\nMaxPlayers=4\n"},
	};
	// Read once while the routes are set up, which works because the arguments, and so the faults,
	// are complete by then.
	const bool bWrongTitleHashes = State.HasFault("title-file-hash");
	Server.Get(Route("/api/cloudstorage/system"), [&Bearer, bWrongTitleHashes](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res))
		{
			return;
		}
		SendArray(Res, [&](Writer& W) {
			for (const FTitleFile& File : TitleFiles)
			{
				// With the fault on, the hashes cover one extra space while the length stays true.
				// For tuning.ini that is a hash of 39 bytes beside a length of 38, so a client has
				// to compare hashes to notice.
				const std::string Hashed = bWrongTitleHashes ? File.Contents + " " : File.Contents;
				W.StartObject();
				Key(W, "uniqueFilename", File.Name);
				Key(W, "filename", File.Name);
				Key(W, "hash", HexDigest(EVP_sha1(), Hashed));
				Key(W, "hash256", HexDigest(EVP_sha256(), Hashed));
				W.Key("length");
				W.Uint64(File.Contents.size());
				Key(W, "contentType", "application/octet-stream");
				Key(W, "uploaded", "2026-12-01T00:00:00.000Z");
				Key(W, "storageType", "S3");
				W.Key("doNotCache");
				W.Bool(false);
				W.EndObject();
			}
		});
	});
	Server.Get(Route("/api/cloudstorage/system/([0-9a-zA-Z_.-]+)"), [&Bearer](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res))
		{
			return;
		}
		const std::string Name = Req.matches[1];
		// The name is only compared with the fixed list, so no path on disk is opened. The
		// contents are served unchanged even when the listed hashes are wrong.
		for (const FTitleFile& File : TitleFiles)
		{
			if (File.Name == Name)
			{
				Res.status = 200;
				Res.set_content(File.Contents, "application/octet-stream");
				return;
			}
		}
		SendError(Res, FError{404, "errors.com.dravikgames.cloudstorage.file_not_found", "Sorry, we couldn't find a system file for " + Name, 12004});
	});

	// The launcher's current build for a platform and label, with a signed download of its
	// manifest. The signature is made up for the run and reported as a secret.
	const std::string DownloadSignature = FBackendState::NewId();
	// The callback is set only with --secrets-file, and calling an empty std::function throws.
	if (State.OnSecret)
	{
		State.OnSecret("download-signature", DownloadSignature);
	}
	Server.Get(Route("/api/public/assets/([0-9a-zA-Z_-]+)/x/DravikGamesLauncher"), [&Bearer, DownloadSignature](const httplib::Request& Req, httplib::Response& Res) {
		if (!Bearer(Req, Res))
		{
			return;
		}
		const std::string Platform = Req.matches[1];
		const std::string Label = Req.get_param_value("label");
		rapidjson::StringBuffer Buffer;
		Writer W(Buffer);
		W.StartObject();
		Key(W, "appName", "DravikGamesLauncher");
		// Without a label the name starts with "Live": platform Windows gives "Live-Windows", and
		// label Beta gives "Beta-Windows".
		Key(W, "labelName", (Label.empty() ? std::string("Live") : Label) + "-" + Platform);
		Key(W, "buildVersion", "1.0.0-local+" + Platform);
		Key(W, "catalogItemId", "launcher");
		Key(W, "namespace", "dravik");
		// Counted anew from each request, while the signature stays the same for the whole run.
		Key(W, "expires", ToIso8601(Clock::now() + std::chrono::hours(1)));
		W.Key("items");
		W.StartObject();
		W.Key("MANIFEST");
		W.StartObject();
		Key(W, "signature", DownloadSignature);
		Key(W, "distribution", "http://127.0.0.1/");
		Key(W, "path", "Builds/Launcher/" + Platform + "/manifest");
		Key(W, "hash", "0000000000000000000000000000000000000000");
		W.Key("additionalDistributions");
		W.StartArray();
		W.EndArray();
		W.EndObject();
		W.EndObject();
		W.EndObject();
		SendJson(Res, 200, Buffer);
	});

	// httplib takes the first registered route that matches, so the routes above win over any
	// pattern added here for the same path. Social must be fully parsed by now.
	RegisterSocialRoutes(Server, State, Social, XmppDomain);
	RegisterAccountImageRoutes(Server, State);

	// The game service's clock, as plain text.
	Server.Get(Route("/api/3/timestamp"), [](const httplib::Request&, httplib::Response& Res) {
		// Asks for no token, so a client can read the time before it logs in.
		Res.status = 200;
		Res.set_content(ToIso8601(Clock::now()), "text/plain");
	});

	RegisterGameServicesRoutes(Server, State, GameServices);

	// The web exchange page on the redirect host: trades the code for a web session and sends the
	// browser on to the destination.
	Server.Get("/exchange", [&State](const httplib::Request& Req, httplib::Response& Res) {
		// This path is registered without Route, so it takes no service prefix.
		const std::string Destination = Req.get_param_value("redirectUrl");
		// The code is traded before the destination is looked at, so a request without redirectUrl
		// still uses it up. A code works once; opening the same link again gives the 400.
		if (State.ConsumeExchangeCode(Req.get_param_value("exchangeCode")).empty() || Destination.empty())
		{
			SendError(Res, FError{400, "errors.com.dravikgames.account.oauth.exchange_code_not_found",
							   "Sorry the exchange code you supplied was not found. It is possible that it was no longer valid", 18057});
			return;
		}
		Res.status = 302;
		Res.set_header("Location", Destination);
	});

	std::signal(SIGTERM, [](int) {
		if (GServer)
		{
			// Stopping makes listen_after_bind return, so main ends in the normal way with status
			// 0.
			GServer->stop();
		}
	});
	std::signal(SIGINT, [](int) {
		if (GServer)
		{
			GServer->stop();
		}
	});

	if (Port == 0)
	{
		// Returns a negative number on failure. The other branch sets -1 for the same reason, so
		// one test below covers both cases.
		Port = Server.bind_to_any_port("127.0.0.1");
	}
	else if (!Server.bind_to_port("127.0.0.1", Port))
	{
		Port = -1;
	}
	if (Port <= 0)
	{
		std::fprintf(stderr, "devbackend: cannot bind 127.0.0.1\n");
		return 1;
	}
	if (!PortFile.empty())
	{
		// Written only after binding, when the real port is known, and renamed into place, so a
		// script waiting for the file never reads half a number.
		const std::string Temp = PortFile + ".tmp";
		{
			std::ofstream Out(Temp, std::ios::trunc);
			Out << Port << "\n";
		}
		std::filesystem::rename(Temp, PortFile);
	}
	std::printf("devbackend listening on http://127.0.0.1:%d\n", Port);
	// Standard output is buffered when it goes to a pipe, and the next call blocks; without the
	// flush a parent process would wait for this line.
	std::fflush(stdout);
	// Blocks here until a signal handler stops the server.
	Server.listen_after_bind();
	return 0;
}
