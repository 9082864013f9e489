// In-memory state of the development backend: accounts, OAuth clients, tokens, exchange codes.
// All operations are guarded by one mutex; the HTTP layer calls them from its worker threads.
#pragma once

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DevBackend
{
using Clock = std::chrono::system_clock;

struct FExternalAuth
{
	std::string Type;
	std::string ExternalAuthId;
	std::string DisplayName;
	Clock::time_point DateAdded;
	Clock::time_point LastLogin;
};

struct FAccount
{
	std::string Id;
	std::string DisplayName;
	std::string Name;
	std::string LastName;
	std::string Email;
	std::string Password;
	std::string Country = "US";
	std::string InternalAuthKey;
	bool bHeadless = false;
	Clock::time_point LastLogin;
	std::map<std::string, std::string> MetaData;
	std::vector<FExternalAuth> ExternalAuths;
};

struct FToken
{
	std::string AccessToken;
	std::string RefreshToken;
	std::string AccountId; // empty for a client-credentials token
	std::string ClientId;
	std::string ClientService = "game";
	std::string AuthMethod;
	Clock::time_point ExpiresAt;
	Clock::time_point RefreshExpiresAt;
	std::string SessionId;
};

struct FExchangeCode
{
	std::string Code;
	std::string AccountId;
	std::string CreatingClientId;
	Clock::time_point ExpiresAt;
};

// An error answer in the backend's form.
struct FError
{
	int Status = 400;
	std::string ErrorCode;
	std::string Message;
	int NumericCode = 0;
};

struct FGrantResult
{
	std::optional<FToken> Token;
	FError Error;
};

class FBackendState
{
public:
	int AccessLifetimeSeconds = 7200;
	int RefreshLifetimeSeconds = 28800;
	int ExchangeCodeLifetimeSeconds = 300;
	std::vector<std::string> SsoDomains;
	// Answers broken on purpose, for tests of the client's failure reports (--fault NAME):
	// "title-file-hash" lists every title file with the hashes of other bytes; "session-create"
	// refuses every new matchmaking session with a 503 and its reason.
	std::vector<std::string> Faults;
	bool HasFault(const std::string& Name) const { return std::find(Faults.begin(), Faults.end(), Name) != Faults.end(); }
	// Called with (account id, access token) whenever a user token is issued, so that the XMPP
	// server accepts the new token as the account's password.
	std::function<void(const std::string&, const std::string&)> OnUserTokenIssued;
	// Called with (kind, value) for every secret the backend knows or hands out: client secrets,
	// passwords, tokens, exchange codes, internal auth keys. Used by the leak tests only.
	std::function<void(const std::string&, const std::string&)> OnSecret;

	void AddClient(const std::string& ClientId, const std::string& Secret);
	void AddAccount(FAccount Account);
	void AddExchangeCode(const std::string& Code, const std::string& AccountId);

	// Checks an "Authorization: basic ..." header; returns the client id or empty.
	std::string CheckBasicAuth(const std::string& Header) const;
	// Checks an "Authorization: bearer ..." header; returns a copy of the live token.
	std::optional<FToken> CheckBearer(const std::string& Header) const;

	FGrantResult Grant(const std::string& ClientId, const std::map<std::string, std::string>& Form);

	// Removes tokens of the calling token's account by scope; returns how many were removed.
	int KillSessions(const FToken& Caller, const std::string& KillType);
	bool KillSessionByToken(const FToken& Caller, const std::string& AccessToken);
	std::vector<FToken> SessionsOf(const std::string& AccountId) const;

	std::optional<FExchangeCode> CreateExchangeCode(const FToken& Caller);
	// Trades a code on the web exchange page (single use, like a grant); its account id or empty.
	std::string ConsumeExchangeCode(const std::string& Code);

	std::optional<FAccount> FindAccount(const std::string& AccountId) const;
	// The account whose display name or email is Name, compared without case.
	std::optional<FAccount> FindAccountByName(const std::string& Name) const;
	bool SetMetaData(const std::string& AccountId, const std::string& Key, const std::string& Value);
	std::optional<FExternalAuth> AddExternalAuth(const std::string& AccountId, const std::string& Type, const std::string& Token, FError& OutError);
	bool RemoveExternalAuth(const std::string& AccountId, const std::string& Type);

	// Creates an account; with bAuthenticate also a session for it under the calling client.
	std::optional<std::pair<FAccount, std::optional<FToken>>> CreateAccount(const FAccount& Info, const std::string& ExternalType,
		const std::string& ExternalToken, bool bAuthenticate, const std::string& ClientId, FError& OutError);

	static std::string NewId(size_t Bytes = 16);

private:
	FToken IssueToken(const std::string& AccountId, const std::string& ClientId, const std::string& AuthMethod);
	void Notify(const FToken& Token);
	void Secret(const std::string& Kind, const std::string& Value) const;

	mutable std::mutex Mutex;
	std::map<std::string, std::string> Clients;
	std::map<std::string, FAccount> Accounts;
	std::map<std::string, FToken> Tokens; // by access token
	std::map<std::string, FExchangeCode> ExchangeCodes;
	std::vector<std::pair<std::string, std::string>> PendingNotifications;
};

std::string ToIso8601(Clock::time_point Time);
std::string ToHttpDate(Clock::time_point Time);
std::string UrlDecode(const std::string& Text);
std::map<std::string, std::string> ParseForm(const std::string& Body);
std::string Base64Decode(const std::string& Text);
std::string Base64Encode(const std::string& Text);
} // namespace DevBackend
