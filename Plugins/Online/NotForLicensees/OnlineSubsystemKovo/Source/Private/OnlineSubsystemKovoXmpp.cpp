// The subsystem's XMPP set-up: whether XMPP is used, the XMPP notification transport, the
// connection of each user (made, found, configured and removed through the XMPP module, which
// owns it) and the login changes passed on to every service.
#include "OnlineSubsystemKovo.h"

#include "BaseServiceKovo.h"
#include "Interfaces/OnlineNotificationTransportInterface.h"
#include "OnlineIdentityKovo.h"
#include "OnlineNotificationHandler.h"
#include "OnlineNotificationTransportManager.h"
#include "XmppModule.h"

namespace
{
	const TCHAR* const KovoIniSection = TEXT("OnlineSubsystemKovo");
	const TCHAR* const XmppIniSection = TEXT("OnlineSubsystemKovo.XMPP");

	/** Ping settings below this would flood the server; the ini cannot go lower. */
	constexpr float MinPingSeconds = 1.0f;

	/** The XMPP settings' own reading of the override switches; the first one present wins. */
	FString GetXmppOverrideName()
	{
		const TCHAR* CommandLine = FCommandLine::Get();
		FString OverrideName;
		for (const TCHAR* Switch : {TEXT("DRAVIKAPP="), TEXT("DRAVIKENV="), TEXT("KOVOCONFIG=")})
		{
			FString Value;
			if (OverrideName.IsEmpty() && FParse::Value(CommandLine, Switch, Value))
			{
				OverrideName = Value;
			}
		}
		return OverrideName;
	}

	/** One ini pass over Settings: a present key overwrites its field, an absent one leaves it. */
	void ApplyXmppIniSection(const FString& Section, FXmppServer& Settings)
	{
		GConfig->GetBool(*Section, TEXT("bUseSSL"), Settings.bUseSSL, GEngineIni);
		GConfig->GetString(*Section, TEXT("ServerAddr"), Settings.ServerAddr, GEngineIni);
		GConfig->GetInt(*Section, TEXT("ServerPort"), Settings.ServerPort, GEngineIni);
		GConfig->GetString(*Section, TEXT("Domain"), Settings.Domain, GEngineIni);
		if (GConfig->GetFloat(*Section, TEXT("PingInterval"), Settings.PingInterval, GEngineIni) && Settings.PingInterval <= MinPingSeconds)
		{
			Settings.PingInterval = MinPingSeconds;
		}
		if (GConfig->GetFloat(*Section, TEXT("PingTimeout"), Settings.PingTimeout, GEngineIni))
		{
			if (Settings.PingTimeout <= MinPingSeconds)
			{
				Settings.PingTimeout = MinPingSeconds;
			}
			// A ping may not outlive the next one.
			if (Settings.PingTimeout > Settings.PingInterval)
			{
				Settings.PingTimeout = Settings.PingInterval;
			}
		}
		GConfig->GetBool(*Section, TEXT("bPrivateChatFriendsOnly"), Settings.bPrivateChatFriendsOnly, GEngineIni);
		GConfig->GetInt(*Section, TEXT("MaxStanzaSize"), Settings.MaxStanzaSize, GEngineIni);
	}

	/** Hands what arrives over XMPP to the subsystem's notification handler. */
	class FOnlineNotificationTransportXmppKovo : public IOnlineNotificationTransport
	{
	public:
		FOnlineNotificationTransportXmppKovo(FOnlineSubsystemKovo* InSubsystem, const FOnlineNotificationTransportType& InTransportType)
			: IOnlineNotificationTransport(InSubsystem, InTransportType)
		{
		}

		virtual TSharedPtr<FOnlineNotification> ConvertTransportMessageToNotification(const FOnlineTransportMessage& /*TransportMessage*/) override
		{
			return MakeShared<FOnlineNotification>();
		}

		virtual TSharedPtr<FOnlineTransportMessage> ConvertNotificationToTransportMessage(const FOnlineNotification& /*Notification*/) override
		{
			return MakeShared<FOnlineTransportMessage>();
		}

		virtual bool SendNotification(const FOnlineNotification& Notification) override
		{
			ConvertNotificationToTransportMessage(Notification);
			// Nothing travels over XMPP from here, so the notification was not sent.
			return false;
		}

		virtual bool ReceiveTransportMessage(const FOnlineTransportMessage& TransportMessage) override
		{
			const TSharedPtr<FOnlineNotification> Notification = ConvertTransportMessageToNotification(TransportMessage);
			const FOnlineNotificationHandlerPtr Handler =
				OnlineSubsystemInstance ? OnlineSubsystemInstance->GetOnlineNotificationHandler() : nullptr;
			if (Handler.IsValid() && Notification.IsValid())
			{
				Handler->DeliverNotification(*Notification);
			}
			return true;
		}
	};
}

FOnConfigureXmppKovo& FOnlineSubsystemKovo::GetXmppConfigurationDelegate()
{
	static FOnConfigureXmppKovo Delegate;
	return Delegate;
}

void FOnlineSubsystemKovo::InitXmpp()
{
	bXmppEnabled = false;
	GConfig->GetBool(KovoIniSection, TEXT("bEnableXmpp"), bXmppEnabled, GEngineIni);
	// An instance may switch XMPP on or off for itself.
	GConfig->GetBool(*FString::Printf(TEXT("%s %s"), KovoIniSection, *InstanceName.ToString()), TEXT("bEnableXmpp"), bXmppEnabled, GEngineIni);
	if (FBuildFlavour::IsTestBuild() && FParse::Param(FCommandLine::Get(), TEXT("NOKOVOXMPP")))
	{
		bXmppEnabled = false;
	}

	if (bXmppEnabled)
	{
		FModuleManager::Get().LoadModule(TEXT("XMPP"));
		GConfig->GetBool(KovoIniSection, TEXT("bEnableNotificationTransportXmpp"), bNotificationTransportXmppEnabled, GEngineIni);
		if (OnlineNotificationTransportManager.IsValid() && bNotificationTransportXmppEnabled)
		{
			OnlineNotificationTransportManager->AddNotificationTransport(
				MakeShareable(new FOnlineNotificationTransportXmppKovo(this, TEXT("xmpp"))));
		}
	}
}

void FOnlineSubsystemKovo::OnLoginChanged(int32 LocalUserNum)
{
	if (!KovoIdentity.IsValid())
	{
		return;
	}
	const FUniqueNetIdPtr UserId = KovoIdentity->GetUniquePlayerId(LocalUserNum);
	if (!UserId.IsValid() || !UserId->IsValid())
	{
		return;
	}
	const ELoginStatus::Type LoginStatus = KovoIdentity->GetLoginStatus(LocalUserNum);
	// A copy holds every service for the length of its call.
	const TArray<FBaseServiceKovoPtr> ServicesCopy = Services;
	for (const FBaseServiceKovoPtr& Service : ServicesCopy)
	{
		if (Service.IsValid())
		{
			Service->HandleLoginChanged(*UserId, LoginStatus);
		}
	}
}

TSharedPtr<IXmppConnection> FOnlineSubsystemKovo::GetXmppConnection(const FUniqueNetId& UserId) const
{
	if (!bXmppEnabled || !FXmppModule::IsAvailable())
	{
		return nullptr;
	}
	return FXmppModule::Get().GetConnection(UserId.ToString());
}

TSharedPtr<IXmppConnection> FOnlineSubsystemKovo::CreateXmppConnection(const FUniqueNetId& UserId, bool bUseExisting)
{
	if (!bXmppEnabled || !FXmppModule::IsAvailable())
	{
		return nullptr;
	}
	FXmppModule& XmppModule = FXmppModule::Get();
	const FString UserIdText = UserId.ToString();
	if (bUseExisting)
	{
		if (const IXmppConnectionPtr Existing = XmppModule.GetConnection(UserIdText))
		{
			return Existing;
		}
	}

	// The services hear of the old connection's end before they hear of the new one.
	RemoveXmppConnection(UserId);
	const IXmppConnectionRef Connection = XmppModule.CreateConnection(UserIdText);
	ConfigureXmppConnection(Connection);
	const TArray<FBaseServiceKovoPtr> ServicesCopy = Services;
	for (const FBaseServiceKovoPtr& Service : ServicesCopy)
	{
		if (Service.IsValid())
		{
			Service->HandleXmppConnectionCreated(Connection);
		}
	}
	return Connection;
}

void FOnlineSubsystemKovo::RemoveXmppConnection(const FUniqueNetId& UserId)
{
	if (!bXmppEnabled || !FXmppModule::IsAvailable())
	{
		return;
	}
	FXmppModule& XmppModule = FXmppModule::Get();
	const IXmppConnectionPtr Connection = XmppModule.GetConnection(UserId.ToString());
	if (!Connection.IsValid())
	{
		return;
	}
	const IXmppConnectionRef ConnectionRef = Connection.ToSharedRef();
	const TArray<FBaseServiceKovoPtr> ServicesCopy = Services;
	for (const FBaseServiceKovoPtr& Service : ServicesCopy)
	{
		if (Service.IsValid())
		{
			Service->HandleXmppConnectionRemoved(ConnectionRef);
		}
	}
	// The connection the services were told about, whatever the key holds by now; the module
	// closes it at its next processing of pending removals.
	XmppModule.RemoveConnection(ConnectionRef);
}

void FOnlineSubsystemKovo::ConfigureXmppConnection(const TSharedRef<IXmppConnection>& Connection)
{
	FXmppServer Settings = Connection->GetServer();

	// Only the switches choose the override here; the service configuration's override
	// delegate does not apply to XMPP.
	const FString OverrideName = GetXmppOverrideName();

	FOnConfigureXmppKovo& ConfigureDelegate = GetXmppConfigurationDelegate();
	if (ConfigureDelegate.IsBound())
	{
		ConfigureDelegate.Execute(OverrideName, Settings);
	}

	ApplyXmppIniSection(XmppIniSection, Settings);
	if (!OverrideName.IsEmpty())
	{
		ApplyXmppIniSection(FString::Printf(TEXT("%s %s"), XmppIniSection, *OverrideName), Settings);
	}

	Settings.AppId = GetAppId();
	Connection->SetServer(Settings);
}
