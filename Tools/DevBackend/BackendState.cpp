#include "BackendState.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace DevBackend
{
namespace
{
bool EqualsNoCase(const std::string& A, const std::string& B)
{
	return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
		return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
	});
}

std::string StripScheme(const std::string& Header, const char* Scheme)
{
	const size_t Len = std::char_traits<char>::length(Scheme);
	if (Header.size() <= Len + 1 || !EqualsNoCase(Header.substr(0, Len), Scheme) || Header[Len] != ' ')
	{
		return std::string();
	}
	return Header.substr(Len + 1);
}

// Constant-time comparison, so a secret cannot be guessed from answer times.
bool SecretsEqual(const std::string& A, const std::string& B)
{
	unsigned char Diff = static_cast<unsigned char>(A.size() != B.size());
	for (size_t I = 0; I < A.size() && I < B.size(); ++I)
	{
		Diff |= static_cast<unsigned char>(A[I] ^ B[I]);
	}
	return Diff == 0;
}

FError MakeError(int Status, const std::string& Code, const std::string& Message, int Numeric)
{
	return FError{Status, Code, Message, Numeric};
}
} // namespace

std::string FBackendState::NewId(size_t Bytes)
{
	std::vector<unsigned char> Buffer(Bytes);
	RAND_bytes(Buffer.data(), static_cast<int>(Buffer.size()));
	static const char* Hex = "0123456789abcdef";
	std::string Out;
	Out.reserve(Bytes * 2);
	for (unsigned char B : Buffer)
	{
		Out += Hex[B >> 4];
		Out += Hex[B & 15];
	}
	return Out;
}

void FBackendState::AddClient(const std::string& ClientId, const std::string& Secret)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	Clients[ClientId] = Secret;
	this->Secret("client-secret", Secret);
	// The form it takes in a basic authorization header.
	this->Secret("client-basic", Base64Encode(ClientId + ":" + Secret));
}

void FBackendState::AddAccount(FAccount Account)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	if (Account.InternalAuthKey.empty())
	{
		Account.InternalAuthKey = NewId(16);
	}
	Secret("password", Account.Password);
	Secret("internal-auth-key", Account.InternalAuthKey);
	Accounts[Account.Id] = std::move(Account);
}

void FBackendState::AddExchangeCode(const std::string& Code, const std::string& AccountId)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	ExchangeCodes[Code] = FExchangeCode{Code, AccountId, "launcher", Clock::now() + std::chrono::seconds(ExchangeCodeLifetimeSeconds)};
	Secret("exchange-code", Code);
}

void FBackendState::Secret(const std::string& Kind, const std::string& Value) const
{
	if (OnSecret && !Value.empty())
	{
		OnSecret(Kind, Value);
	}
}

std::string FBackendState::CheckBasicAuth(const std::string& Header) const
{
	const std::string Decoded = Base64Decode(StripScheme(Header, "basic"));
	const size_t Colon = Decoded.find(':');
	if (Colon == std::string::npos)
	{
		return std::string();
	}
	const std::string Id = Decoded.substr(0, Colon);
	std::lock_guard<std::mutex> Lock(Mutex);
	auto It = Clients.find(Id);
	return It != Clients.end() && SecretsEqual(It->second, Decoded.substr(Colon + 1)) ? Id : std::string();
}

std::optional<FToken> FBackendState::CheckBearer(const std::string& Header) const
{
	const std::string Token = StripScheme(Header, "bearer");
	if (Token.empty())
	{
		return std::nullopt;
	}
	std::lock_guard<std::mutex> Lock(Mutex);
	auto It = Tokens.find(Token);
	if (It == Tokens.end() || It->second.ExpiresAt <= Clock::now())
	{
		return std::nullopt;
	}
	return It->second;
}

FToken FBackendState::IssueToken(const std::string& AccountId, const std::string& ClientId, const std::string& AuthMethod)
{
	FToken Token;
	Token.AccessToken = NewId(24);
	Token.RefreshToken = AccountId.empty() ? std::string() : NewId(24);
	Token.AccountId = AccountId;
	Token.ClientId = ClientId;
	Token.AuthMethod = AuthMethod;
	Token.ExpiresAt = Clock::now() + std::chrono::seconds(AccessLifetimeSeconds);
	Token.RefreshExpiresAt = Clock::now() + std::chrono::seconds(RefreshLifetimeSeconds);
	Token.SessionId = NewId(16);
	Secret("access-token", Token.AccessToken);
	Secret("refresh-token", Token.RefreshToken);
	Tokens[Token.AccessToken] = Token;
	if (!AccountId.empty())
	{
		auto Account = Accounts.find(AccountId);
		if (Account != Accounts.end())
		{
			Account->second.LastLogin = Clock::now();
		}
		PendingNotifications.emplace_back(AccountId, Token.AccessToken);
	}
	return Token;
}

void FBackendState::Notify(const FToken&)
{
	std::vector<std::pair<std::string, std::string>> ToSend;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		ToSend.swap(PendingNotifications);
	}
	if (OnUserTokenIssued)
	{
		for (const auto& [AccountId, AccessToken] : ToSend)
		{
			OnUserTokenIssued(AccountId, AccessToken);
		}
	}
}

FGrantResult FBackendState::Grant(const std::string& ClientId, const std::map<std::string, std::string>& Form)
{
	auto Get = [&Form](const char* Key) {
		auto It = Form.find(Key);
		return It != Form.end() ? It->second : std::string();
	};
	const std::string GrantType = Get("grant_type");
	FGrantResult Result;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		const auto Now = Clock::now();
		auto AccountByCredentials = [&](const std::string& Login, const std::string& Password) -> const FAccount* {
			for (const auto& [Id, Account] : Accounts)
			{
				if ((EqualsNoCase(Account.Email, Login) || EqualsNoCase(Account.DisplayName, Login) || Account.Id == Login) &&
					!Account.Password.empty() && SecretsEqual(Account.Password, Password))
				{
					return &Account;
				}
			}
			return nullptr;
		};

		if (GrantType == "client_credentials")
		{
			Result.Token = IssueToken(std::string(), ClientId, "client_credentials");
		}
		else if (GrantType == "password")
		{
			if (const FAccount* Account = AccountByCredentials(Get("username"), Get("password")))
			{
				Result.Token = IssueToken(Account->Id, ClientId, "password");
			}
			else
			{
				Result.Error = MakeError(400, "errors.com.dravikgames.account.invalid_account_credentials",
					"Sorry the account credentials you are using are invalid", 18031);
			}
		}
		else if (GrantType == "exchange_code" || GrantType == "authorization_code")
		{
			const std::string Code = Get(GrantType == "exchange_code" ? "exchange_code" : "code");
			auto It = ExchangeCodes.find(Code);
			if (It != ExchangeCodes.end() && It->second.ExpiresAt > Now && Accounts.count(It->second.AccountId))
			{
				const std::string AccountId = It->second.AccountId;
				ExchangeCodes.erase(It); // single use
				Result.Token = IssueToken(AccountId, ClientId, GrantType);
			}
			else
			{
				Result.Error = MakeError(400, "errors.com.dravikgames.account.oauth.exchange_code_not_found",
					"Sorry the exchange code you supplied was not found. It is possible that it was no longer valid", 18057);
			}
		}
		else if (GrantType == "refresh_token")
		{
			const std::string Refresh = Get("refresh_token");
			auto It = std::find_if(Tokens.begin(), Tokens.end(), [&](const auto& Pair) {
				return !Pair.second.RefreshToken.empty() && SecretsEqual(Pair.second.RefreshToken, Refresh);
			});
			if (It != Tokens.end() && It->second.RefreshExpiresAt > Now && It->second.ClientId == ClientId)
			{
				const FToken Old = It->second;
				Tokens.erase(It);
				Result.Token = IssueToken(Old.AccountId, ClientId, "refresh_token");
			}
			else
			{
				Result.Error = MakeError(400, "errors.com.dravikgames.account.auth_token.invalid_refresh_token",
					"Sorry the refresh token is invalid", 18036);
			}
		}
		else if (GrantType == "external_auth")
		{
			const std::string Type = Get("external_auth_type");
			const std::string ExternalToken = Get("external_auth_token");
			const FAccount* Found = nullptr;
			for (const auto& [Id, Account] : Accounts)
			{
				if (Type == "internal")
				{
					if (ExternalToken == Account.Id + ":" + Account.InternalAuthKey)
					{
						Found = &Account;
					}
				}
				else
				{
					for (const FExternalAuth& Auth : Account.ExternalAuths)
					{
						if (EqualsNoCase(Auth.Type, Type) && Auth.ExternalAuthId == ExternalToken)
						{
							Found = &Account;
						}
					}
				}
			}
			if (Found)
			{
				Result.Token = IssueToken(Found->Id, ClientId, "external_auth");
			}
			else
			{
				Result.Error = MakeError(400, "errors.com.dravikgames.account.oauth.external_auth_not_found",
					"Sorry the external auth could not be validated", 18059);
			}
		}
		else
		{
			Result.Error = MakeError(400, "errors.com.dravikgames.common.oauth.unsupported_grant_type",
				"Unsupported grant type: " + GrantType, 1016);
		}
	}
	if (Result.Token)
	{
		Notify(*Result.Token);
	}
	return Result;
}

int FBackendState::KillSessions(const FToken& Caller, const std::string& KillType)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	int Killed = 0;
	for (auto It = Tokens.begin(); It != Tokens.end();)
	{
		const FToken& Token = It->second;
		const bool bSameAccount = !Caller.AccountId.empty() ? Token.AccountId == Caller.AccountId : Token.AccessToken == Caller.AccessToken;
		const bool bIsCaller = Token.AccessToken == Caller.AccessToken;
		const bool bSameClient = Token.ClientId == Caller.ClientId;
		const bool bSameService = Token.ClientService == Caller.ClientService;
		bool bKill = false;
		if (KillType.empty() || KillType == "ALL")
		{
			bKill = bSameAccount;
		}
		else if (KillType == "OTHERS")
		{
			bKill = bSameAccount && !bIsCaller;
		}
		else if (KillType == "ALL_ACCOUNT_CLIENT")
		{
			bKill = bSameAccount && bSameClient;
		}
		else if (KillType == "OTHERS_ACCOUNT_CLIENT")
		{
			bKill = bSameAccount && bSameClient && !bIsCaller;
		}
		else if (KillType == "OTHERS_ACCOUNT_CLIENT_SERVICE")
		{
			bKill = bSameAccount && bSameClient && bSameService && !bIsCaller;
		}
		if (bKill)
		{
			It = Tokens.erase(It);
			++Killed;
		}
		else
		{
			++It;
		}
	}
	return Killed;
}

bool FBackendState::KillSessionByToken(const FToken& Caller, const std::string& AccessToken)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	auto It = Tokens.find(AccessToken);
	// Only the token's own holder or another session of the same account may end it.
	if (It == Tokens.end() || (It->second.AccountId != Caller.AccountId && AccessToken != Caller.AccessToken))
	{
		return false;
	}
	Tokens.erase(It);
	return true;
}

std::vector<FToken> FBackendState::SessionsOf(const std::string& AccountId) const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	std::vector<FToken> Out;
	for (const auto& [Key, Token] : Tokens)
	{
		if (!AccountId.empty() && Token.AccountId == AccountId)
		{
			Out.push_back(Token);
		}
	}
	return Out;
}

std::optional<FExchangeCode> FBackendState::CreateExchangeCode(const FToken& Caller)
{
	if (Caller.AccountId.empty())
	{
		return std::nullopt;
	}
	std::lock_guard<std::mutex> Lock(Mutex);
	FExchangeCode Code{NewId(16), Caller.AccountId, Caller.ClientId, Clock::now() + std::chrono::seconds(ExchangeCodeLifetimeSeconds)};
	Secret("exchange-code", Code.Code);
	ExchangeCodes[Code.Code] = Code;
	return Code;
}

std::string FBackendState::ConsumeExchangeCode(const std::string& Code)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	auto It = ExchangeCodes.find(Code);
	if (It == ExchangeCodes.end() || It->second.ExpiresAt <= Clock::now())
	{
		return std::string();
	}
	const std::string AccountId = It->second.AccountId;
	ExchangeCodes.erase(It);
	return AccountId;
}

std::optional<FAccount> FBackendState::FindAccount(const std::string& AccountId) const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	auto It = Accounts.find(AccountId);
	if (It == Accounts.end())
	{
		return std::nullopt;
	}
	return It->second;
}

std::optional<FAccount> FBackendState::FindAccountByName(const std::string& Name) const
{
	auto Same = [](const std::string& A, const std::string& B) {
		return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
			return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
		});
	};
	std::lock_guard<std::mutex> Lock(Mutex);
	for (const auto& Entry : Accounts)
	{
		if (!Name.empty() && (Same(Entry.second.DisplayName, Name) || Same(Entry.second.Email, Name)))
		{
			return Entry.second;
		}
	}
	return std::nullopt;
}

bool FBackendState::SetMetaData(const std::string& AccountId, const std::string& Key, const std::string& Value)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	auto It = Accounts.find(AccountId);
	if (It == Accounts.end() || Key.empty())
	{
		return false;
	}
	It->second.MetaData[Key] = Value;
	return true;
}

std::optional<FExternalAuth> FBackendState::AddExternalAuth(const std::string& AccountId, const std::string& Type, const std::string& Token, FError& OutError)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	auto It = Accounts.find(AccountId);
	if (It == Accounts.end())
	{
		OutError = MakeError(404, "errors.com.dravikgames.account.account_not_found", "Sorry, we couldn't find an account for " + AccountId, 18007);
		return std::nullopt;
	}
	if (Type.empty() || Token.empty())
	{
		OutError = MakeError(400, "errors.com.dravikgames.common.validation.validation_failed", "authType and externalAuthToken are required", 1040);
		return std::nullopt;
	}
	for (const auto& [Id, Other] : Accounts)
	{
		for (const FExternalAuth& Auth : Other.ExternalAuths)
		{
			if (EqualsNoCase(Auth.Type, Type) && (Id == AccountId || Auth.ExternalAuthId == Token))
			{
				OutError = MakeError(409, "errors.com.dravikgames.account.link_account_conflict", "An external auth of this type is already linked", 18040);
				return std::nullopt;
			}
		}
	}
	// The dev backend takes the external token itself as the external account's id.
	FExternalAuth Auth{Type, Token, Type + "-" + Token.substr(0, 8), Clock::now(), Clock::now()};
	It->second.ExternalAuths.push_back(Auth);
	return Auth;
}

bool FBackendState::RemoveExternalAuth(const std::string& AccountId, const std::string& Type)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	auto It = Accounts.find(AccountId);
	if (It == Accounts.end())
	{
		return false;
	}
	auto& Auths = It->second.ExternalAuths;
	const size_t Before = Auths.size();
	Auths.erase(std::remove_if(Auths.begin(), Auths.end(), [&](const FExternalAuth& A) { return EqualsNoCase(A.Type, Type); }), Auths.end());
	return Auths.size() != Before;
}

std::optional<std::pair<FAccount, std::optional<FToken>>> FBackendState::CreateAccount(const FAccount& Info, const std::string& ExternalType,
	const std::string& ExternalToken, bool bAuthenticate, const std::string& ClientId, FError& OutError)
{
	std::optional<std::pair<FAccount, std::optional<FToken>>> Result;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		for (const auto& [Id, Other] : Accounts)
		{
			if ((!Info.Email.empty() && EqualsNoCase(Other.Email, Info.Email)) ||
				(!Info.DisplayName.empty() && EqualsNoCase(Other.DisplayName, Info.DisplayName)))
			{
				OutError = MakeError(409, "errors.com.dravikgames.account.account_already_exists", "An account with that email or display name exists", 18003);
				return std::nullopt;
			}
		}
		FAccount Account = Info;
		Account.Id = NewId(16);
		Account.InternalAuthKey = NewId(16);
		Secret("internal-auth-key", Account.InternalAuthKey);
		Account.bHeadless = Info.Email.empty();
		if (!ExternalToken.empty())
		{
			Account.ExternalAuths.push_back(FExternalAuth{ExternalType, ExternalToken, std::string(), Clock::now(), Clock::now()});
		}
		Accounts[Account.Id] = Account;
		std::optional<FToken> Token;
		if (bAuthenticate)
		{
			Token = IssueToken(Account.Id, ClientId, "external_auth");
		}
		Result.emplace(Account, Token);
	}
	if (Result && Result->second)
	{
		Notify(*Result->second);
	}
	return Result;
}

std::string ToIso8601(Clock::time_point Time)
{
	const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Time.time_since_epoch()).count();
	const std::time_t Secs = static_cast<std::time_t>(Ms / 1000);
	std::tm Tm{};
	gmtime_r(&Secs, &Tm);
	char Buffer[40];
	std::strftime(Buffer, sizeof(Buffer), "%Y-%m-%dT%H:%M:%S", &Tm);
	char Out[48];
	std::snprintf(Out, sizeof(Out), "%s.%03dZ", Buffer, static_cast<int>(Ms % 1000));
	return Out;
}

std::string ToHttpDate(Clock::time_point Time)
{
	const std::time_t Secs = Clock::to_time_t(Time);
	std::tm Tm{};
	gmtime_r(&Secs, &Tm);
	char Buffer[40];
	std::strftime(Buffer, sizeof(Buffer), "%a, %d %b %Y %H:%M:%S GMT", &Tm);
	return Buffer;
}

std::string UrlDecode(const std::string& Text)
{
	std::string Out;
	Out.reserve(Text.size());
	for (size_t I = 0; I < Text.size(); ++I)
	{
		const char C = Text[I];
		if (C == '+')
		{
			Out += ' ';
		}
		else if (C == '%' && I + 2 < Text.size() && std::isxdigit(static_cast<unsigned char>(Text[I + 1])) &&
				 std::isxdigit(static_cast<unsigned char>(Text[I + 2])))
		{
			Out += static_cast<char>(std::stoi(Text.substr(I + 1, 2), nullptr, 16));
			I += 2;
		}
		else
		{
			Out += C;
		}
	}
	return Out;
}

std::map<std::string, std::string> ParseForm(const std::string& Body)
{
	std::map<std::string, std::string> Out;
	size_t Start = 0;
	while (Start <= Body.size())
	{
		size_t End = Body.find('&', Start);
		if (End == std::string::npos)
		{
			End = Body.size();
		}
		const std::string Pair = Body.substr(Start, End - Start);
		const size_t Eq = Pair.find('=');
		if (!Pair.empty())
		{
			Out[UrlDecode(Pair.substr(0, Eq))] = Eq == std::string::npos ? std::string() : UrlDecode(Pair.substr(Eq + 1));
		}
		Start = End + 1;
	}
	return Out;
}

std::string Base64Encode(const std::string& Text)
{
	std::string Out(4 * ((Text.size() + 2) / 3) + 1, '\0');
	const int Len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Out.data()), reinterpret_cast<const unsigned char*>(Text.data()),
		static_cast<int>(Text.size()));
	Out.resize(static_cast<size_t>(Len > 0 ? Len : 0));
	return Out;
}

std::string Base64Decode(const std::string& Text)
{
	if (Text.empty() || Text.size() % 4 != 0)
	{
		return std::string();
	}
	std::string Out(Text.size() / 4 * 3, '\0');
	const int Len = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(Out.data()), reinterpret_cast<const unsigned char*>(Text.data()),
		static_cast<int>(Text.size()));
	if (Len < 0)
	{
		return std::string();
	}
	size_t Pad = 0;
	while (Pad < 2 && Text[Text.size() - 1 - Pad] == '=')
	{
		++Pad;
	}
	Out.resize(static_cast<size_t>(Len) - Pad);
	return Out;
}
} // namespace DevBackend
