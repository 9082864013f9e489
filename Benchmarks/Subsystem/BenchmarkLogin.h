// The scripted loopback backend's side of a password login, for the benchmarks that log a
// subsystem in: the grant, and the answers that follow it.
#pragma once

#include <string>

#include "BenchmarkSubsystem.h"
#include "LoopbackBackend.h"

namespace KovoBench
{
// A grant for Account with the subsystem's client id; Extra is put inside it as it stands
// (",\"name\":value" pairs).
inline std::string MakeGrant(const std::string& Account, const std::string& AccessToken, const std::string& RefreshToken,
	const std::string& Extra = "")
{
	return "{\"access_token\":\"" + AccessToken + "\",\"expires_in\":3600,\"token_type\":\"bearer\",\"refresh_token\":\"" + RefreshToken +
		"\",\"refresh_expires\":7200,\"account_id\":\"" + Account + "\",\"client_id\":\"" + FString(GetClientId()).ToUtf8() +
		"\",\"perms\":[]" + Extra + "}";
}

// What a login asks after the grant: the session kill, Account's record (AccountRecord, or one
// named "Player" when empty) and its metadata.
inline void SetLoginReplies(FLoopbackBackend& Backend, const std::string& Account, const std::string& AccountRecord = "")
{
	Backend.SetReply("DELETE", "/account/api/oauth/sessions/kill", FLoopbackReply::Empty(204));
	Backend.SetReply("GET", "/account/api/public/account/" + Account,
		FLoopbackReply::Json(200, AccountRecord.empty() ? "{\"id\":\"" + Account + "\",\"displayName\":\"Player\"}" : AccountRecord));
	Backend.SetReply("GET", "/account/api/accounts/" + Account + "/metadata", FLoopbackReply::Json(200, "{}"));
}
} // namespace KovoBench
