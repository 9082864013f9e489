// What every route file of the development backend writes and reads: JSON fields and answers,
// the backend's error body and its common errors, the caller's token and a request's JSON body.
#pragma once

#include "BackendState.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

namespace DevBackend
{
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

inline void Key(Writer& W, const char* Name, const std::string& Value)
{
	W.Key(Name);
	W.String(Value.c_str(), static_cast<rapidjson::SizeType>(Value.size()));
}

inline void SendJson(httplib::Response& Res, int Status, const rapidjson::StringBuffer& Buffer)
{
	Res.status = Status;
	Res.set_content(Buffer.GetString(), Buffer.GetSize(), "application/json");
}

// Answers 200 with a JSON array of the elements Each writes.
template <typename TEach>
void SendArray(httplib::Response& Res, TEach&& Each)
{
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.StartArray();
	Each(W);
	W.EndArray();
	SendJson(Res, 200, Buffer);
}

// Another user's public record as a look-up by name gives it: no external auths.
inline void SendLookedUpAccount(httplib::Response& Res, const FAccount& Account)
{
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.StartObject();
	Key(W, "id", Account.Id);
	Key(W, "displayName", Account.DisplayName);
	W.Key("externalAuths");
	W.StartObject();
	W.EndObject();
	W.EndObject();
	SendJson(Res, 200, Buffer);
}

// The lower-case hex digest of Bytes, as a file record gives its hashes.
inline std::string HexDigest(const EVP_MD* Type, const std::string& Bytes)
{
	unsigned char Digest[EVP_MAX_MD_SIZE];
	unsigned int Length = 0;
	EVP_Digest(Bytes.data(), Bytes.size(), Digest, &Length, Type, nullptr);
	static const char* Hex = "0123456789abcdef";
	std::string Text;
	for (unsigned int Index = 0; Index < Length; ++Index)
	{
		Text += Hex[Digest[Index] >> 4];
		Text += Hex[Digest[Index] & 15];
	}
	return Text;
}

// An error in the backend's form, from the service that refused.
inline void SendError(httplib::Response& Res, const FError& Error, const char* Service)
{
	rapidjson::StringBuffer Buffer;
	Writer W(Buffer);
	W.StartObject();
	Key(W, "errorCode", Error.ErrorCode);
	Key(W, "errorMessage", Error.Message);
	W.Key("messageVars");
	W.StartArray();
	W.EndArray();
	W.Key("numericErrorCode");
	W.Int(Error.NumericCode);
	Key(W, "originatingService", Service);
	Key(W, "intent", "prod");
	W.EndObject();
	SendJson(Res, Error.Status, Buffer);
}

inline void SendError(httplib::Response& Res, int Status, const std::string& Code, const std::string& Message, int Numeric, const char* Service)
{
	SendError(Res, FError{Status, Code, Message, Numeric}, Service);
}

inline void SendUnauthorized(httplib::Response& Res, const char* Service)
{
	SendError(Res, 401, "errors.com.dravikgames.common.authentication.token_verification_failed",
		"Sorry we couldn't validate your token. Please try with a new token.", 1031, Service);
}

inline void SendForbidden(httplib::Response& Res, const std::string& Permission, const char* Service)
{
	SendError(Res, 403, "errors.com.dravikgames.common.missing_permission",
		"Sorry your login does not posses the permissions '" + Permission + "' needed to perform the requested operation", 1023, Service);
}

inline void SendBadRequest(httplib::Response& Res, const std::string& Message, const char* Service)
{
	SendError(Res, 400, "errors.com.dravikgames.common.json_parse_error", Message, 1019, Service);
}

// The caller's live token; answers the service's 401 itself when there is none.
inline std::optional<FToken> Bearer(const FBackendState& State, const httplib::Request& Req, httplib::Response& Res, const char* Service)
{
	auto Token = State.CheckBearer(Req.get_header_value("Authorization"));
	if (!Token)
	{
		SendUnauthorized(Res, Service);
	}
	return Token;
}

// A string member of a JSON object, or "" when there is none.
inline std::string GetString(const rapidjson::Value& Object, const char* Name)
{
	if (Object.IsObject())
	{
		auto It = Object.FindMember(Name);
		if (It != Object.MemberEnd() && It->value.IsString())
		{
			return std::string(It->value.GetString(), It->value.GetStringLength());
		}
	}
	return std::string();
}

inline bool ParseJsonObject(const std::string& Body, rapidjson::Document& Doc)
{
	Doc.Parse(Body.c_str(), Body.size());
	return !Doc.HasParseError() && Doc.IsObject();
}

// The request's body as a JSON object; answers the service's 400 itself when it is none.
inline bool ReadObjectBody(const httplib::Request& Req, httplib::Response& Res, rapidjson::Document& Doc, const char* Service)
{
	if (!ParseJsonObject(Req.body, Doc))
	{
		SendBadRequest(Res, "Expected a JSON object", Service);
		return false;
	}
	return true;
}
}
