// The subsystem's XMPP set-up: whether XMPP is used, the XMPP notification transport, and the
// login changes passed on to every service. The per-user connection operations join this file
// with the XMPP connection work.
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
