// An XMPP connection of one user: its server settings, its own address, login and logout,
// and the sub-interfaces for messages, presence, private chat and multi-user chat.
#pragma once

#include "CoreMinimal.h"

// Every symbol has default visibility; the macro marks what the module exports.
#ifndef XMPP_API
#define XMPP_API
#endif

class IXmppConnection;
class IXmppMessages;
class IXmppPresence;
class IXmppChat;
class IXmppMultiUserChat;

// The server a connection logs in to, and how.
struct FXmppServer
{
	// Host name or address of the server; always connected to directly (no SRV look-up).
	FString ServerAddr;
	int32 ServerPort = 5222;
	// The XMPP domain of the users (the part after '@' of their addresses).
	FString Domain;
	// The domain of the multi-user chat service that holds the rooms; empty means
	// "muc.<Domain>" (GetMucDomain).
	FString MucDomain;
	// Last part of the resource (see FXmppUserJid::MakeResource); empty makes a new unique one
	// at each login.
	FString ClientResource;
	// The application and platform that the resource announces to other users.
	FString AppId;
	// Empty means the engine's platform name.
	FString Platform;
	// true: the stream must be encrypted with STARTTLS and the server's certificate must verify
	// for Domain. false: plain c2s, which only loopback test servers should be configured for.
	bool bUseSSL = true;
	// PEM file of certificate authorities to trust instead of the system's; for test servers.
	FString CaFile;
	// Seconds between keep-alive pings; 0 or less sends none.
	float PingInterval = 60.0f;
	// Seconds a ping may stay unanswered.
	float PingTimeout = 30.0f;
	// Further pings sent after an unanswered one before the connection is dropped.
	int32 MaxPingRetries = 0;
	// Any stanza received while a ping is unanswered counts as its answer.
	bool bResetPingTimeoutOnReceiveStanza = false;
	// Private chat only with friends; read by the private-chat service.
	bool bPrivateChatFriendsOnly = false;
	// Seconds from Login until the session must be established (connect, TLS, authentication
	// and resource binding); a login that takes longer fails.
	float LoginTimeout = 30.0f;
	// Bytes a stanza from the server may have (at least 10000); a larger one is dropped unread,
	// with a warning, and the session goes on.
	int32 MaxStanzaSize = 1024 * 1024;

	FString GetMucDomain() const { return MucDomain.IsEmpty() ? TEXT("muc.") + Domain : MucDomain; }
};

// An XMPP address, id@domain/resource.
//
// The resource of every connection this module makes has the form
//
//     V2:<AppId>:<Platform>:<Unique>
//
// where AppId and Platform come from the connection's FXmppServer (neither may contain ':')
// and Unique is FXmppServer::ClientResource or, when that is empty, 32 hex digits new at each
// login. ParseResource reads the application id and platform back. The resource itself holds
// ':', which the chat room member names "nickname:accountId:resource" allow: their parser
// splits at the first two ':' and keeps the rest as the resource.
struct FXmppUserJid
{
	FString Id;
	FString Domain;
	FString Resource;

	FXmppUserJid() = default;
	explicit FXmppUserJid(const FString& InId, const FString& InDomain = FString(), const FString& InResource = FString())
		: Id(InId), Domain(InDomain), Resource(InResource)
	{
	}

	// "id@domain", or the domain alone when there is no id.
	FString GetBareJid() const;
	// The bare address followed by "/resource" when there is a resource.
	FString GetFullPath() const;
	FString ToDebugString() const { return GetFullPath(); }
	// An id and a domain.
	bool IsValid() const { return !Id.IsEmpty() && !Domain.IsEmpty(); }

	// Reads "id@domain/resource", "id@domain" or "domain[/resource]". The resource is all that
	// follows the first '/'. A text with an '@' but no id before it, no domain after it, or a
	// second '@' in the domain is refused: the result is empty (not IsValid, no domain).
	static FXmppUserJid FromFullJid(const FString& JidText);

	// The resource form above.
	static FString MakeResource(const FString& AppId, const FString& Platform, const FString& Unique);
	// Splits a resource of the form above into its application id and platform; false, with
	// both outputs emptied, for any other resource.
	static bool ParseResource(const FString& Resource, FString& OutAppId, FString& OutPlatform);

	// Id and domain ignoring case, the resource exactly.
	bool operator==(const FXmppUserJid& Other) const;
	bool operator!=(const FXmppUserJid& Other) const { return !(*this == Other); }
};

namespace EXmppLoginStatus
{
	// LoggedIn 0 and LoggedOut 1 are the values the services compare with.
	enum Type
	{
		LoggedIn = 0,
		LoggedOut = 1,
		ProcessingLogin = 2,
		ProcessingLogout = 3,
	};

	XMPP_API const TCHAR* ToString(Type Status);
}

// Why a connection that was logged in went to LoggedOut.
namespace EXmppLogoutReason
{
	enum Type
	{
		// It has not logged out since its last login.
		None,
		// Logout was called.
		Requested,
		// The server ended the stream (a stream error, a kicked session, a shutdown) or closed
		// the socket.
		ServerDisconnect,
		// Reading or writing the socket failed.
		ConnectionError,
		// A keep-alive ping went unanswered.
		PingTimeout,
	};

	XMPP_API const TCHAR* ToString(Type Reason);
}

// Shared references to connections, also usable in macro arguments.
typedef TSharedPtr<IXmppConnection, ESPMode::ThreadSafe> IXmppConnectionPtr;
typedef TSharedRef<IXmppConnection, ESPMode::ThreadSafe> IXmppConnectionRef;

// Events of a connection. All of them fire on the game thread from the XMPP module's tick,
// never from inside the call that caused them.

// Once per Login: the session is established (true) or the login failed, with a reason.
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnXmppLoginComplete, const FXmppUserJid& /*UserJid*/, bool /*bWasSuccess*/, const FString& /*Error*/);
// Once per Logout: after the session (or the unfinished login) has closed; false ("Not logged
// in") for a connection that was logged out. A Logout while one is under way adds nothing.
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnXmppLogoutComplete, const FXmppUserJid& /*UserJid*/, bool /*bWasSuccess*/, const FString& /*Error*/);
// LoggedIn after a successful login (after FOnXmppLoginComplete); LoggedOut when a logged-in
// connection closes, requested or not (after FOnXmppLogoutComplete for a requested logout).
// GetLogoutReason tells the two apart. The Processing states are not announced.
DECLARE_MULTICAST_DELEGATE_TwoParams(FOnXmppLoginChanged, const FXmppUserJid& /*UserJid*/, EXmppLoginStatus::Type /*LoginState*/);

class XMPP_API IXmppConnection : public TSharedFromThis<IXmppConnection, ESPMode::ThreadSafe>
{
public:
	virtual ~IXmppConnection() = default;

	// Settings used by the next Login.
	virtual void SetServer(const FXmppServer& Server) = 0;
	virtual const FXmppServer& GetServer() const = 0;

	// Logs in as UserId@Domain with Password, which never reaches a log. The result arrives in
	// OnLoginComplete. A connection that is not logged out refuses (the refusal arrives there
	// too).
	virtual void Login(const FString& UserId, const FString& Password) = 0;
	// Closes the session cleanly, or abandons an unfinished login (its OnLoginComplete then
	// fails with "Login cancelled by logout"). The result arrives in OnLogoutComplete.
	virtual void Logout() = 0;

	// As the game thread has seen it: the status changes when its event is delivered.
	virtual EXmppLoginStatus::Type GetLoginStatus() const = 0;
	// Why the connection last went from logged in to logged out.
	virtual EXmppLogoutReason::Type GetLogoutReason() const = 0;
	// The own full address: the one being logged in with, then the one the server bound.
	virtual const FXmppUserJid& GetUserJid() const = 0;

	virtual FOnXmppLoginComplete& OnLoginComplete() = 0;
	virtual FOnXmppLogoutComplete& OnLogoutComplete() = 0;
	virtual FOnXmppLoginChanged& OnLoginChanged() = 0;

	// Sub-interfaces; empty where the connection offers none.
	virtual TSharedPtr<IXmppMessages, ESPMode::ThreadSafe> Messages() = 0;
	virtual TSharedPtr<IXmppPresence, ESPMode::ThreadSafe> Presence() = 0;
	virtual TSharedPtr<IXmppChat, ESPMode::ThreadSafe> PrivateChat() = 0;
	virtual TSharedPtr<IXmppMultiUserChat, ESPMode::ThreadSafe> MultiUserChat() = 0;
};
