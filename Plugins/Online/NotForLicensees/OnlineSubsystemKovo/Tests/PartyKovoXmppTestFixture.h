// Party members on a real XMPP server: each peer is a subsystem of its own (with its own party
// system and a test identity that has the peer logged in as local user 0) whose XMPP connection
// is logged in to the test server. Other users can join as bare connections of the XMPP module,
// announcing any application.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "KovoRequestTestFixtures.h"
#include "LogCapture.h"
#include "MessageSanitizerKovoDouble.h"
#include "OnlinePartyKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoTestAccess.h"
#include "PartyKovoTestFixture.h"
#include "ServiceConfigKovo.h"
#include "XmppMessages.h"
#include "XmppModule.h"
#include "XmppServerFixture.h"

namespace KovoPartyXmppTests
{
using KovoRequestTests::FTestIdentityKovo;
using KovoRequestTests::Utf8;

struct FPartyPeer
{
	FString Id;
	FString Password;
	FOnlineSubsystemKovoPtr Subsystem;
	TSharedPtr<FTestIdentityKovo, ESPMode::ThreadSafe> Identity;
	FOnlinePartySystemKovoPtr Party;
	IXmppConnectionPtr Connection;

	FUniqueNetIdString UserId() const { return FUniqueNetIdString(Id); }
	FString Resource() const { return Connection.IsValid() ? Connection->GetUserJid().Resource : FString(); }
};

/** A bare connection of the XMPP module that records the typed messages it receives. */
struct FRawUser
{
	FString Key;
	FString Id;
	IXmppConnectionPtr Connection;
	TArray<FXmppMessage> Received;
};

class FPartyXmppFixture : public KovoTesting::FLogCaptureTest
{
protected:
	static constexpr const TCHAR* AppName = TEXT("PartyTestApp");

	void SetUp() override
	{
		ASSERT_TRUE(FXmppServerFixture::Shared().IsRunning()) << "the XMPP test server did not start";
		SavedConfigDelegate = FServiceConfigKovo::GetKovoConfigurationDelegate();
		FServiceConfigKovo::GetKovoConfigurationDelegate().Unbind();
		FEnsureReports::Reset();
		const FXmppServerFixture& Server = FXmppServerFixture::Shared();
		Ini.Set(FString::Printf(TEXT("[OnlineSubsystemKovo]\nbEnabled=true\nbEnableXmpp=true\n")
			TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nAppName=%s\n")
			TEXT("[OnlineSubsystemKovo.XMPP]\nbUseSSL=false\nServerAddr=%s\nServerPort=%d\nDomain=%s\nPingInterval=600\nPingTimeout=600\n")
			TEXT("[OnlineSubsystem]\nPartyPendingCreateResponseTimeout=10\nPartyPendingJoinResponseTimeout=10\n")
			TEXT("PartyPendingLeaveResponseTimeout=10\nPartyPendingKickResponseTimeout=10\nPartyPendingJoinRequestTimeout=10\n"),
			AppName, *FString(Server.GetAddress()), Server.GetPort(), *FString(Server.GetDomain())));
		Log.SetCategoryVerbosity(LogOnlineParty, ELogVerbosity::VeryVerbose);
		// Tests hold references to peers and users: the arrays may not move them.
		Peers.Reserve(MaxPeers);
		RawUsers.Reserve(MaxPeers);
	}
	static constexpr int32 MaxPeers = 12;

	void TearDown() override
	{
		for (FRawUser& Raw : RawUsers)
		{
			FXmppModule::Get().RemoveConnection(Raw.Key);
		}
		for (FPartyPeer& Peer : Peers)
		{
			if (Peer.Subsystem.IsValid())
			{
				Peer.Subsystem->RemoveXmppConnection(Peer.UserId());
			}
		}
		FXmppModule::Get().ProcessPendingRemovals();
		for (FPartyPeer& Peer : Peers)
		{
			Peer.Party.Reset();
			Peer.Identity.Reset();
			if (Peer.Subsystem.IsValid())
			{
				Peer.Subsystem->Shutdown();
				Peer.Subsystem.Reset();
			}
		}
		Peers.Empty();
		RawUsers.Empty();
		FServiceConfigKovo::GetKovoConfigurationDelegate() = SavedConfigDelegate;
		FEnsureReports::Reset();
	}

	FString NewAccount(FString& OutPassword, const TCHAR* Prefix = TEXT("pa"))
	{
		const FString Id = FString::Printf(TEXT("%s%s"), Prefix, *FGuid::NewGuid().ToString().Left(12).ToLower());
		OutPassword = TEXT("party-") + FGuid::NewGuid().ToString();
		EXPECT_TRUE(FXmppServerFixture::Shared().RegisterUser(Utf8(Id), Utf8(OutPassword)));
		Secrets.Add(OutPassword);
		return Id;
	}

	/**
	 * A new account with a subsystem of its own (which hands out no sanitiser until the test
	 * gives it one, see Sanitizing), logged in to the server unless told to wait for ConnectPeer.
	 * DisplayName is the account's display name when given.
	 */
	FPartyPeer& AddPeer(const FString& DisplayName = FString(), bool bConnect = true)
	{
		check(Peers.Num() < MaxPeers);
		FPartyPeer& Peer = Peers.AddDefaulted_GetRef();
		Peer.Id = NewAccount(Peer.Password);
		Peer.Subsystem = MakeShared<KovoSanitizerTests::FSanitizingSubsystemKovo>(FName(*FString::Printf(TEXT("PartyPeer%d"), Peers.Num())));
		EXPECT_TRUE(Peer.Subsystem->Init());
		Peer.Identity = MakeShared<FTestIdentityKovo>(Peer.Subsystem.Get());
		FOnlineSubsystemKovoTestAccess::Identity(*Peer.Subsystem) = Peer.Identity;
		const TSharedRef<FUserOnlineAccountKovo> Account = Peer.Identity->AddLoggedInUser(0, Peer.Id, Peer.Password);
		if (!DisplayName.IsEmpty())
		{
			Account->SetAccountData(TEXT("displayName"), DisplayName);
		}
		Peer.Party = Peer.Subsystem->GetKovoPartyService();
		if (bConnect)
		{
			ConnectPeer(Peer);
		}
		return Peer;
	}

	void ConnectPeer(FPartyPeer& Peer)
	{
		Peer.Connection = Peer.Subsystem->CreateXmppConnection(Peer.UserId(), false);
		EXPECT_TRUE(Peer.Connection.IsValid());
		if (!Peer.Connection.IsValid())
		{
			return;
		}
		UnhookInitIdentity(Peer, Peer.Connection.ToSharedRef());
		EXPECT_TRUE(LogIn(Peer.Connection.ToSharedRef(), Peer.Id, Peer.Password));
	}

	/** The peer's subsystem as made by AddPeer, to give its party system a sanitiser. */
	static KovoSanitizerTests::FSanitizingSubsystemKovo& Sanitizing(const FPartyPeer& Peer)
	{
		return static_cast<KovoSanitizerTests::FSanitizingSubsystemKovo&>(*Peer.Subsystem);
	}

	/** The identity Init made knows no account: it would close the session at login. */
	static void UnhookInitIdentity(const FPartyPeer& Peer, const IXmppConnectionRef& Connection)
	{
		for (const FBaseServiceKovoPtr& Service : FOnlineSubsystemKovoTestAccess::Services(*Peer.Subsystem))
		{
			if (Service.IsValid() && Service.Get() != static_cast<FBaseServiceKovo*>(Peer.Identity.Get()) &&
				Service->GetIniSectionName() == Peer.Identity->GetIniSectionName())
			{
				Service->HandleXmppConnectionRemoved(Connection);
			}
		}
	}

	/** A bare connection of the module announcing AppId (the party's own when empty). */
	FRawUser& AddRawUser(const FString& AppId, const FString& ExistingId = FString(), const FString& ExistingPassword = FString(),
		const FString& Domain = FString())
	{
		const FXmppServerFixture& Server = FXmppServerFixture::Shared();
		check(RawUsers.Num() < MaxPeers);
		FRawUser& Raw = RawUsers.AddDefaulted_GetRef();
		FString Password = ExistingPassword;
		Raw.Id = ExistingId.IsEmpty() ? NewAccount(Password, TEXT("raw")) : ExistingId;
		Raw.Key = FString::Printf(TEXT("raw-%d-%s"), RawUsers.Num(), *Raw.Id);
		Raw.Connection = FXmppModule::Get().CreateConnection(Raw.Key);
		FXmppServer Settings;
		Settings.ServerAddr = FString(Server.GetAddress());
		Settings.ServerPort = Server.GetPort();
		Settings.Domain = Domain.IsEmpty() ? FString(Server.GetDomain()) : Domain;
		Settings.bUseSSL = false;
		Settings.PingInterval = 0.0f;
		Settings.AppId = AppId.IsEmpty() ? FString(AppName) : AppId;
		Raw.Connection->SetServer(Settings);
		const int32 Index = RawUsers.Num() - 1;
		Raw.Connection->Messages()->OnMessageReceived().AddLambda(
			[this, Index](const IXmppConnectionRef&, const FXmppUserJid&, const FXmppMessageRef& Message) { RawUsers[Index].Received.Add(*Message); });
		EXPECT_TRUE(LogIn(Raw.Connection.ToSharedRef(), Raw.Id, Password));
		return Raw;
	}

	bool LogIn(const IXmppConnectionRef& Connection, const FString& Id, const FString& Password)
	{
		bool bDone = false;
		const FDelegateHandle Handle = Connection->OnLoginComplete().AddLambda([&](const FXmppUserJid&, bool, const FString&) { bDone = true; });
		Connection->Login(Id, Password);
		const bool bLoggedIn = Pump([&] { return bDone; }) && Connection->GetLoginStatus() == EXmppLoginStatus::LoggedIn;
		Connection->OnLoginComplete().Remove(Handle);
		EXPECT_TRUE(bLoggedIn) << "login of " << Utf8(Id);
		return bLoggedIn;
	}

	/** Ticks every peer's subsystem and the engine until Condition holds (bounded by real time). */
	bool Pump(const std::function<bool()>& Condition)
	{
		return KovoTesting::PumpUntil([this, &Condition] {
			for (FPartyPeer& Peer : Peers)
			{
				if (bTickPeers && Peer.Subsystem.IsValid())
				{
					Peer.Subsystem->Tick(0.0f);
				}
			}
			return Condition();
		}, KovoTesting::DefaultPumpTimeoutSeconds, PumpManualStep);
	}

	/** Off: only the engine runs, so XMPP events arrive and the party tick stays out of the way. */
	bool bTickPeers = true;
	/** Under a manual clock, what each pumped frame adds (0 keeps every party timer still). */
	double PumpManualStep = KovoTesting::DefaultManualStepSeconds;

	/** Sends a raw typed message from a bare connection to a peer. */
	bool RawSend(FRawUser& From, const FPartyPeer& To, const FString& Type, const FString& Payload)
	{
		FXmppMessage Message;
		Message.ToJid = FXmppUserJid(To.Id, FString(), To.Resource());
		Message.Type = Type;
		Message.Payload = Payload;
		return From.Connection->Messages()->SendMessage(To.Id, Message);
	}

	/** A party record in a peer's table, Active, led by LeaderId, with these members (Active). */
	TSharedRef<FOnlinePartyInfoKovo> AddParty(FPartyPeer& Peer, const FString& PartyId, const FString& LeaderId,
		const TArray<const FPartyPeer*>& Members, uint32 TypeId = 1)
	{
		TSharedRef<FOnlinePartyInfoKovo> Party = MakeShared<FOnlinePartyInfoKovo>(Peer.Subsystem.Get(),
			MakeShared<const FOnlinePartyIdKovo>(PartyId), FOnlinePartyTypeId(TypeId));
		Party->LeaderId = MakeShared<const FUniqueNetIdString>(LeaderId);
		Party->State = EPartyStateKovo::Active;
		Party->bMembershipEstablished = true;
		for (const FPartyPeer* Member : Members)
		{
			AddMember(*Party, Member->Id, Member->Resource());
		}
		FOnlinePartySystemKovoTestAccess::Parties(*Peer.Party).Add(PartyId, Party);
		return Party;
	}

	static TSharedRef<FOnlinePartyMemberKovo> AddMember(FOnlinePartyInfoKovo& Party, const FString& UserId, const FString& Resource,
		EPartyMemberStateKovo State = EPartyMemberStateKovo::Active)
	{
		TSharedRef<FOnlinePartyMemberKovo> Member =
			MakeShared<FOnlinePartyMemberKovo>(UserId, TEXT("Name ") + UserId, FString(), TEXT("win"), Resource, State);
		Party.Members.Add(UserId, Member);
		return Member;
	}

	/** No secret the test used may be in any captured line, at any verbosity. */
	void ExpectNoSecretsInLog() const
	{
		const FString Text = Log.GetText();
		for (const FString& Secret : Secrets)
		{
			if (!Text.Contains(Secret, ESearchCase::CaseSensitive))
			{
				continue;
			}
			// Which line, with the secret itself masked.
			FString Where;
			for (const FCapturedLogLine& Line : Log.GetLines())
			{
				if (Line.Text.Contains(Secret, ESearchCase::CaseSensitive))
				{
					Where = Line.Text.Replace(*Secret, TEXT("<SECRET>"));
					break;
				}
			}
			ADD_FAILURE() << "secret in the log: " << Utf8(Where);
		}
	}

	static FString PartyType(const TCHAR* Suffix) { return PartyMessageTypesKovo::Namespace() + TEXT(".") + Suffix; }

	KovoRequestTests::FScopedIni Ini;
	FGetKovoConfigurationDelegate SavedConfigDelegate;
	TArray<FPartyPeer> Peers;
	TArray<FRawUser> RawUsers;
	TArray<FString> Secrets;
};
} // namespace KovoPartyXmppTests
