/*
 * Drives a scripted run of an online plug-in against its backend, using two player instances and
 * one dedicated-server instance, and prints an outcome for the steps it runs. The scenario class
 * lists the steps in order and passes bodies to a step runner, which runs them at once and returns
 * handles that later steps name as their needs. Bodies start asynchronous requests, then wait
 * while the runner ticks the engine loop until a delegate has written its answer. Login, logout,
 * refresh, verification and exchange-code results land in a per-instance record bound before the
 * first login; other queries use their own shared answer object. A stop signal or a closed stdout
 * ends the waits and skips the remaining steps except the final shut-down, and the result becomes
 * the process exit status.
 */
#include "DemoScenario.h"
#include "DemoServiceSteps.h"

#include "HostOutput.h"
#include "KovoIdentityCalls.h"
#include "PartySteps.h"
#include "SocialSteps.h"

#include "CoreMinimal.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Interfaces/OnlineIdentityInterface.h"
#include "Interfaces/OnlineTimeInterface.h"
#include "Interfaces/OnlineTitleFileInterface.h"
#include "Interfaces/OnlineUserInterface.h"
#include "OnlineBuildInfoServiceKovoV2.h"
#include "OnlineEulaServiceKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemModule.h"
#include "OnlineTitleFileKovo.h"
#include "Misc/FileHelper.h"
#include "XmppConnection.h"
#include "XmppModule.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string_view>

namespace
{
const TCHAR* const KovoServiceName = TEXT("KOVO");
const TCHAR* const HostSection = TEXT("KovoHost");

// Printf takes char pointers, so engine strings pass through here first. The result is a
// temporary: its c_str() holds only to the end of the full expression, which is why callers use it
// directly inside the Printf call.
std::string Utf8(const FString& Text)
{
	return Text.ToUtf8();
}

// The attribute makes the compiler check the arguments against the format string: the format is
// parameter 1 and the values start at parameter 2. It sits on a separate declaration because GCC
// does not accept it in this position on a definition.
std::string Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* Format, ...)
{
	// vsnprintf cuts longer text at 1023 bytes and still terminates it. Text that may be long is
	// better appended to the returned string than passed through a %s.
	char Buffer[1024];
	va_list Args;
	va_start(Args, Format);
	std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
	va_end(Args);
	return Buffer;
}

// A key missing from the ini leaves the value empty, and callers read empty as "not given": Login
// then fails its step, while AccountInfo merely skips the comparison with an expected name.
FString HostSetting(const TCHAR* Key)
{
	FString Value;
	GConfig->GetString(HostSection, Key, Value, GEngineIni);
	return Value;
}

// The redirect URL carries a fresh exchange code: only this form of it is ever printed.
std::string RedactExchangeCode(const FString& Url)
{
	// Example: "/exchange?exchangeCode=abc&redirectUrl=x" becomes
	// "/exchange?exchangeCode=[REDACTED]&redirectUrl=x". The cut runs from the end of the marker
	// to the next '&', or to the end of the text when no parameter follows.
	const std::string Text = Utf8(Url);
	const std::string Marker = "exchangeCode=";
	const size_t Start = Text.find(Marker);
	// Without the marker there is no telling which part of the text is the code, so just its
	// length is given.
	if (Start == std::string::npos)
	{
		return Printf("(a URL of %zu characters)", Text.size());
	}
	const size_t ValueStart = Start + Marker.size();
	const size_t End = Text.find('&', ValueStart);
	return Text.substr(0, ValueStart) + "[REDACTED]" + (End == std::string::npos ? std::string() : Text.substr(End));
}

// One subsystem instance and what the scenario saw of it.
struct FInstance
{
	FName InstanceName;
	bool bDedicated = false;

	// A plain pointer, valid between CreateInstances and ShutdownAll, which clears it before the
	// modules are unloaded.
	FOnlineSubsystemKovo* Kovo = nullptr;
	// A counted reference to the service. ShutdownAll has to drop it before the plug-in unloads.
	FOnlineIdentityKovoPtr Identity;
	// Null until a login succeeds, and many steps dereference it without a check. Such a step must
	// therefore list the login's handle, or one that depends on it, among its needs.
	FUniqueNetIdPtr UserId;

	// Login and AutoLogin clear this before they send the request, so a result left by an earlier
	// attempt cannot end the new wait.
	bool bLoginDone = false;
	bool bLoginOk = false;
	FString LoginError;
	// Taken when the login delegate fires. The refresh and verification steps report their times
	// relative to it.
	double LoginTime = 0.0;
	bool bLogoutDone = false;
	bool bLogoutOk = false;

	// Whether the refresh event could be bound at all. If not, TokenRefreshed fails at once
	// instead of waiting for an event that cannot arrive.
	bool bRefreshEvents = false;
	// Counts from the moment the events are bound and is not reset by any step, so a refresh that
	// happens during an unrelated earlier step still satisfies TokenRefreshed.
	int32 Refreshes = 0;
	int32 RefreshFailures = 0;
	// Time of the first successful refresh. Later ones raise the counter but leave this and
	// RefreshedLifetime alone.
	double FirstRefreshTime = 0.0;
	double RefreshedLifetime = 0.0;
	FString RefreshError;

	bool bVerifyEvents = false;
	int32 Verifications = 0;
	int32 VerifyFailures = 0;
	double FirstVerifyTime = 0.0;
	FString VerifyError;

	bool bExchangeCodeEvents = false;
	bool bExchangeCodeDone = false;
	bool bExchangeCodeOk = false;
	// Just the emptiness of the code is kept, not the code itself, so nothing that prints this
	// record can reveal it. It starts true, so a missing answer cannot pass for a real code.
	bool bExchangeCodeEmpty = true;
	double ExchangeCodeLifetime = 0.0;
	FString ExchangeCodeClient;
	FString ExchangeCodeError;
};

// Holds the step list, the bodies and the three instances. The delegates bound in BindEvents keep
// raw pointers to the FInstance members, so the object must stay at one address until ShutdownAll
// has unloaded the plug-in.
class FDemoScenario
{
public:
	FDemoScenario(FHostOutput& InOutput, FEngineLoop& InLoop, const FDemoSettings& InSettings)
		: Runner(InOutput, InLoop, InSettings)
		, Settings(InSettings)
	{
		Players[0].InstanceName = FName(TEXT("Player1"));
		Players[1].InstanceName = FName(TEXT("Player2"));
		Server.InstanceName = FName(TEXT("DedicatedServer"));
		Server.bDedicated = true;
	}

	// Steps execute in the order written here, and a handle must exist before another step can
	// name it. The needs decide whether a step runs, not when: moving a line changes the order
	// even if its needs stay the same.
	int32 Run()
	{
		using H = FStepRunner::FStepHandle;
		const H Loaded = Runner.Run("load the engine modules and the plug-in", {}, [this] { return LoadModules(); });
		const H Created = Runner.Run("create the subsystem instances", {Loaded}, [this] { return CreateInstances(); });

		// The bodies below capture these references and other locals by reference. That works
		// because the runner calls a body before Run returns and does not keep it.
		FInstance& P1 = Players[0];
		FInstance& P2 = Players[1];
		// The settings are read inside the body, so they are looked up only if the step really
		// runs.
		const H Login1 = Runner.Run("Player 1: log in with a password", {Created}, [&] {
			return Login(P1, FOnlineAccountCredentials(TEXT("dravik"), HostSetting(TEXT("Player1Login")), HostSetting(TEXT("Player1Password"))));
		});
		Runner.Run("Player 1: read the account info", {Login1}, [&] { return AccountInfo(P1, HostSetting(TEXT("Player1DisplayName"))); });
		// The same helper serves the identity here and the game service further down, since both
		// are passed as their common base FBaseServiceKovo.
		Runner.Run("Player 1: ask the backend's version", {Login1}, [&] { return BackendVersion(*P1.Identity); });
		Runner.Run("Player 1: check the CanPlayOnline privilege", {Login1}, [&] { return Privilege(P1); });
		// This handle is kept for two uses: social steps name it as a need, and the refresh and
		// logout steps ask whether it passed to decide if the XMPP connection should be checked as
		// well.
		const H Xmpp1 = Runner.Run("Player 1: connect over XMPP", {Login1}, [&] { return XmppConnected(P1); });

		const H Login2 = Runner.Run("Player 2: log in with an exchange code", {Created}, [&] {
			return Login(P2, FOnlineAccountCredentials(TEXT("exchangecode"), FString(), HostSetting(TEXT("Player2ExchangeCode"))));
		});
		Runner.Run("Player 2: read the account info", {Login2}, [&] { return AccountInfo(P2, HostSetting(TEXT("Player2DisplayName"))); });
		Runner.Run("Player 2: check the CanPlayOnline privilege", {Login2}, [&] { return Privilege(P2); });
		const H Xmpp2 = Runner.Run("Player 2: connect over XMPP", {Login2}, [&] { return XmppConnected(P2); });
		const H ServerLogin = Runner.Run("Server: auto-login with client credentials", {Created}, [&] { return AutoLogin(Server); });

		Runner.Run("Player 1: read the server time", {Login1}, [&] { return ServerTime(P1); });
		Runner.Run("Player 1: look up Player 2's public record", {Login1, Login2}, [&] {
			return UserInfo(P1, P2, HostSetting(TEXT("Player2DisplayName")));
		});
		Runner.Run("Player 2: find Player 1 by display name", {Login1, Login2}, [&] {
			return FindByName(P2, P1, HostSetting(TEXT("Player1DisplayName")));
		});
		Runner.Run("Player 1: read and accept the end-user agreement", {Login1}, [&] { return Agreement(P1, TEXT("kovo_demo_terms")); });
		Runner.Run("Player 1: read a title file through the cache", {Login1}, [&] { return TitleFile(P1, TEXT("motd.json")); });
		// Must come after the three logins: the method copies each UserId on entry, and a copy
		// taken earlier would stay null for all the social steps.
		RunSocialSteps(Xmpp1, Xmpp2, ServerLogin);
		Runner.Run("Player 1: read the service status", {Login1}, [&] { return DemoSteps::ServiceStatus(Runner, *P1.Kovo); });
		Runner.Run("Player 1: check the game's availability", {Login1}, [&] { return DemoSteps::ServiceAvailability(Runner, *P1.Kovo); });
		// Needs just the created instances, not the login, so it runs even when Player 1 could not
		// log in.
		Runner.Run("Player 1: queue in the waiting room until admitted", {Created}, [&] { return DemoSteps::WaitingRoom(Runner, *P1.Kovo); });
		const H Catalog = Runner.Run("Player 1: browse the catalog at today's prices", {Login1}, [&] {
			return DemoSteps::BrowseCatalog(Runner, *P1.Kovo, TEXT("offer-boost-pack"));
		});
		const H Wallet = Runner.Run("Player 1: read the billing account and the wallet", {Login1}, [&] {
			return DemoSteps::BillingAndWallet(Runner, *P1.Kovo, *P1.UserId, HostSetting(TEXT("Player1Login")), HostSetting(TEXT("Player1Password")));
		});
		// Blocked unless the catalog and the wallet step both passed, so a purchase is not
		// attempted when either half is already known to fail.
		Runner.Run("Player 1: buy the offer, paid from the wallet", {Catalog, Wallet}, [&] {
			return DemoSteps::BuyOffer(Runner, *P1.Kovo, *P1.UserId, TEXT("offer-boost-pack"));
		});
		Runner.Run("Player 1: load the game profile and send a profile command", {Login1}, [&] {
			return DemoSteps::GameProfile(Runner, *P1.Kovo, *P1.UserId, HostSetting(TEXT("Player1DisplayName")));
		});
		Runner.Run("Player 1: join and leave a voice channel", {Login1}, [&] {
			return DemoSteps::VoiceChannel(Runner, *P1.Kovo, *P1.UserId, TEXT("squad-1"));
		});
		Runner.Run("Player 1: receive a notification pushed over STOMP", {Login1}, [&] {
			return DemoSteps::StompNotification(Runner, *P1.Kovo, *P1.UserId);
		});

		// The verification and refresh counters have been running since the login. Placed this
		// late, these steps often find their event already counted, and their wait then returns at
		// once.
		Runner.Run("Player 1: token verified by the backend", {Login1}, [&] { return TokenVerified(P1); });
		Runner.Run("Player 1: token refreshed before it expires", {Login1}, [&] { return TokenRefreshed(P1, Xmpp1); });
		Runner.Run("Player 2: token refreshed before it expires", {Login2}, [&] { return TokenRefreshed(P2, Xmpp2); });

		Runner.Run("Player 1: generate an exchange code", {Login1}, [&] { return ExchangeCode(P1); });
		Runner.Run("Player 1: generate a redirect URL", {Login1}, [&] { return RedirectUrl(P1, HostSetting(TEXT("RedirectDestination"))); });

		// Logging out ends what the player steps above rely on, so it follows them. It needs the
		// login alone, so a failure in between does not leave the player logged in.
		Runner.Run("Player 1: log out", {Login1}, [&] { return Logout(P1, Xmpp1); });
		Runner.Run("Player 2: log out", {Login2}, [&] { return Logout(P2, Xmpp2); });

		Runner.Run("Server: ask the game service's version", {ServerLogin}, [&] { return BackendVersion(*Server.Kovo->GetKovoGameService()); });
		Runner.Run("Server: ask for the launcher's current build", {ServerLogin}, [&] { return SelfPatchBuild(Server); });

		// Finally makes this run even after a stop, but its need still counts: if the modules did
		// not load, there is nothing to shut down and the step is blocked.
		Runner.Finally("shut the subsystems and the plug-in down", {Loaded}, [this] { return ShutdownAll(); });

		Runner.PrintSummary();
		// A stop takes precedence over failures, so the exit status reports the signal even if
		// steps had failed before it arrived.
		if (Runner.IsStopped())
		{
			return Runner.GetStopExitStatus();
		}
		// Every step is built: a step skipped after a failure is a scenario that did not pass.
		return Runner.Count(EStepOutcome::Failed) + Runner.Count(EStepOutcome::Blocked) > 0 ? 1 : 0;
	}

private:
	// Copies the id as it is at the time of the call, so a login that completes later does not
	// reach the returned value.
	FDemoUser Demo(const FInstance& Instance, const TCHAR* NameKey) const
	{
		return FDemoUser{Instance.Kovo, Instance.UserId, HostSetting(NameKey)};
	}

	// If a login failed, the ids copied here are null. The bodies that would use them do not run,
	// because their needs lead back to that login.
	void RunSocialSteps(FStepRunner::FStepHandle Xmpp1, FStepRunner::FStepHandle Xmpp2, FStepRunner::FStepHandle ServerLogin)
	{
		using H = FStepRunner::FStepHandle;
		const FDemoUser P1 = Demo(Players[0], TEXT("Player1DisplayName"));
		const FDemoUser P2 = Demo(Players[1], TEXT("Player2DisplayName"));
		const FDemoUser Host{Server.Kovo, Server.UserId, TEXT("Server")};
		const H Friends = Runner.Run("Players 1 and 2: become friends", {Xmpp1, Xmpp2}, [&] { return SocialSteps::BecomeFriends(Runner, P1, P2); });
		Runner.Run("Players 1 and 2: see each other's presence", {Friends}, [&] { return SocialSteps::SeePresence(Runner, P1, P2); });
		Runner.Run("Players 1 and 2: chat in a room", {Xmpp1, Xmpp2}, [&] { return SocialSteps::RoomChat(Runner, P1, P2, TEXT("evening-lobby"), HostSetting(TEXT("RoomPassword"))); });
		Runner.Run("Player 2: chat privately with Player 1", {Friends}, [&] { return SocialSteps::PrivateChat(Runner, P2, P1); });
		Runner.Run("Player 2: leave Player 1 a message in the inbox", {Xmpp1, Xmpp2}, [&] { return SocialSteps::InboxMessage(Runner, P2, P1); });
		// Placed after the friendship step because the party invitation names it as a need.
		RunPartySteps(P1, P2, Xmpp1, Friends);
		Runner.Run("Player 1: block and unblock another player", {Xmpp1}, [&] {
			return SocialSteps::BlockAndUnblock(Runner, P1, HostSetting(TEXT("Player3DisplayName")));
		});
		Runner.Run("Players 1 and 2: form a group", {Xmpp1, Xmpp2}, [&] { return SocialSteps::FormGroup(Runner, P1, P2, TEXT("vostrel")); });
		Runner.Run("Player 1: save a cloud file and read it back", {Xmpp1}, [&] { return SocialSteps::CloudFile(Runner, P1, TEXT("evening.sav")); });

		// The session steps form a chain: host, join, invite, recent players, heartbeat, close,
		// gone. The server must keep the session open until the players are done with it, which
		// the written order ensures.
		const H Hosted = Runner.Run("Server: host a matchmaking session", {ServerLogin}, [&] { return SocialSteps::HostSession(Runner, Host); });
		const H Joined1 = Runner.Run("Player 1: find the server's session and join it", {Hosted, Xmpp1}, [&] {
			return SocialSteps::FindAndJoin(Runner, P1, Host);
		});
		Runner.Run("Player 2: find Player 1's session through the friend look-up", {Joined1, Xmpp2}, [&] {
			return SocialSteps::FindFriendSession(Runner, P2, P1, Host);
		});
		const H Joined2 = Runner.Run("Player 1: invite Player 2, who joins through the invite", {Joined1, Xmpp2}, [&] {
			return SocialSteps::InviteToSession(Runner, P1, P2, Host);
		});
		Runner.Run("Player 1: Player 2 is among the recent players", {Joined2}, [&] { return SocialSteps::RecentPlayers(Runner, P1, P2); });
		const H Beat = Runner.Run("Server: the session's heartbeat reaches the backend", {Hosted}, [&] { return SocialSteps::SessionHeartbeat(Runner, Host); });
		// Handed first to CloseSession and then to SessionGone. Both bodies capture it by
		// reference, so the second sees whatever the first left in it; reading it outside a body
		// would happen too early.
		FString ClosedSession;
		// Needs the heartbeat as well: if that step fails, the closing is skipped, and the check
		// that the session is gone is skipped with it.
		const H Closed = Runner.Run("Server: end and destroy the session", {Hosted, Beat}, [&] { return SocialSteps::CloseSession(Runner, Host, ClosedSession); });
		Runner.Run("Player 1: the closed session is gone from the backend", {Closed, Xmpp1}, [&] {
			return SocialSteps::SessionGone(Runner, P1, ClosedSession);
		});
	}

	void RunPartySteps(const FDemoUser& P1, const FDemoUser& P2, FStepRunner::FStepHandle Xmpp1, FStepRunner::FStepHandle Friends)
	{
		using H = FStepRunner::FStepHandle;
		// One object serves all six steps and must outlive them, since each body calls it by
		// reference. The handles chain the steps, so a failed creation blocks everything after it.
		FPartySteps Party(Runner, P1, P2, HostSetting(TEXT("SecretsFile")));
		const H Created = Runner.Run("Player 1: create a party", {Xmpp1}, [&] { return Party.Create(); });
		const H Invited = Runner.Run("Player 1: invite Player 2 to the party", {Created, Friends}, [&] { return Party.Invite(); });
		const H Joined = Runner.Run("Player 2: accept the party invitation and join", {Invited}, [&] { return Party.ReceiveAndJoin(); });
		Runner.Run("Player 1: set party data; Player 2 sees it", {Joined}, [&] { return Party.ShareData(); });
		const H Promoted = Runner.Run("Player 1: promote Player 2 to party leader", {Joined}, [&] { return Party.Promote(); });
		Runner.Run("Player 1: leave; Player 2 sees the member exit", {Promoted}, [&] { return Party.LeaderLeaves(); });
	}

	// Stops at the first module that does not load and names it. CreateInstances later calls
	// GetModuleChecked for OnlineSubsystem, which requires the module to be loaded already.
	FStepResult LoadModules()
	{
		FModuleManager& Modules = FModuleManager::Get();
		for (const TCHAR* Name : {TEXT("HTTP"), TEXT("OnlineSubsystem"), TEXT("XMPP"), TEXT("OnlineSubsystemKovo")})
		{
			if (Modules.LoadModule(FName(Name)) == nullptr)
			{
				return FStepResult::Fail(Printf("the module %s did not load", Utf8(Name).c_str()));
			}
		}
		return FStepResult::Pass("HTTP, OnlineSubsystem, XMPP, OnlineSubsystemKovo");
	}

	FStepResult CreateInstances()
	{
		FOnlineSubsystemModule& OnlineModule = FModuleManager::GetModuleChecked<FOnlineSubsystemModule>(TEXT("OnlineSubsystem"));
		for (FInstance* Instance : {&Players[0], &Players[1], &Server})
		{
			IOnlineSubsystem* Subsystem = OnlineModule.GetOnlineSubsystem(FName(KovoServiceName), Instance->InstanceName);
			// The cast is unchecked and relies on the service name passed above to yield this
			// class. A null result stays null through it, so the test below still works.
			Instance->Kovo = static_cast<FOnlineSubsystemKovo*>(Subsystem);
			if (!Instance->Kovo)
			{
				return FStepResult::Fail("the KOVO factory made no instance " + Utf8(Instance->InstanceName.ToString()) +
					" (is [OnlineSubsystemKovo] bEnabled set?)");
			}
			// The factory has no dedicated-server form: the host says what it is, as an engine would.
			Instance->Kovo->SetForceDedicated(Instance->bDedicated);
			Instance->Identity = Instance->Kovo->GetKovoIdentityService();
			if (!Instance->Identity.IsValid())
			{
				return FStepResult::Fail("the instance " + Utf8(Instance->InstanceName.ToString()) + " has no identity service");
			}
			// Binding happens before any login step can run, so even the first login's events are
			// recorded.
			BindEvents(*Instance);
		}
		return FStepResult::Pass(Printf("%s, %s, %s (dedicated); account service %s, game service %s",
			Utf8(Players[0].InstanceName.ToString()).c_str(), Utf8(Players[1].InstanceName.ToString()).c_str(),
			Utf8(Server.InstanceName.ToString()).c_str(), Utf8(Players[0].Identity->GetBaseUrl()).c_str(),
			Utf8(Players[0].Kovo->GetKovoGameService()->GetBaseUrl()).c_str()));
	}

	// Requires a valid Identity. The first two delegates are registered for local user 0, the same
	// number the steps pass to Login, AutoLogin and Logout.
	void BindEvents(FInstance& Instance)
	{
		// The lambdas hold this pointer for as long as the service keeps them, not just for this
		// call.
		FInstance* Target = &Instance;
		FOnlineIdentityKovo& Identity = *Instance.Identity;
		Identity.AddOnLoginCompleteDelegate_Handle(0, FOnLoginCompleteDelegate::CreateLambda(
			[Target](int32, bool bWasSuccessful, const FUniqueNetId& UserId, const FString& Error)
			{
				Target->bLoginDone = true;
				Target->bLoginOk = bWasSuccessful;
				Target->LoginError = Error;
				Target->LoginTime = FPlatformTime::Seconds();
				if (bWasSuccessful)
				{
					// The id arrives as a reference that is only promised for the duration of the
					// callback, so a copy is built from its text. A failed login leaves the
					// previous id in place.
					Target->UserId = MakeShared<FUniqueNetIdString>(UserId.ToString());
				}
			}));
		Identity.AddOnLogoutCompleteDelegate_Handle(0, FOnLogoutCompleteDelegate::CreateLambda(
			[Target](int32, bool bWasSuccessful)
			{
				Target->bLogoutDone = true;
				Target->bLogoutOk = bWasSuccessful;
			}));
		// The KovoHost helpers return whether the identity offers the event. The answer is stored
		// and the matching step reports it, so a missing event fails one step and not the creation
		// of the instances.
		Instance.bRefreshEvents = KovoHost::BindRefreshAuthComplete(Identity,
			[Target](bool bWasSuccessful, double NewLifetime, const FString& Error)
			{
				if (bWasSuccessful)
				{
					// The old value is compared, so only the first success stores a time and
					// lifetime. A second refresh takes the counter from 1 to 2 and changes nothing
					// else.
					if (Target->Refreshes++ == 0)
					{
						Target->FirstRefreshTime = FPlatformTime::Seconds();
						Target->RefreshedLifetime = NewLifetime;
					}
				}
				else
				{
					++Target->RefreshFailures;
					Target->RefreshError = Error;
				}
			});
		Instance.bVerifyEvents = KovoHost::BindVerifyAuthComplete(Identity,
			[Target](bool bWasSuccessful, double, const FString& Error)
			{
				if (bWasSuccessful)
				{
					if (Target->Verifications++ == 0)
					{
						Target->FirstVerifyTime = FPlatformTime::Seconds();
					}
				}
				else
				{
					++Target->VerifyFailures;
					Target->VerifyError = Error;
				}
			});
		Instance.bExchangeCodeEvents = KovoHost::BindGenerateExchangeCodeComplete(Identity,
			[Target](bool bWasSuccessful, double Lifetime, const FString& CreatingClient, const FString& Code, const FString& Error)
			{
				Target->bExchangeCodeDone = true;
				Target->bExchangeCodeOk = bWasSuccessful;
				Target->bExchangeCodeEmpty = Code.IsEmpty();
				Target->ExchangeCodeLifetime = Lifetime;
				Target->ExchangeCodeClient = CreatingClient;
				Target->ExchangeCodeError = Error;
			});
	}

	// The result arrives through the delegate bound in BindEvents, which also stores the user id.
	// Passing takes more than a success flag: the reported user must be local user 0 and the
	// status must be LoggedIn.
	FStepResult Login(FInstance& Player, const FOnlineAccountCredentials& Credentials)
	{
		// The token carries the password or the exchange code. Stopping here turns a missing
		// setting into a clear message instead of a rejected request.
		if (Credentials.Token.IsEmpty())
		{
			return FStepResult::Fail("the host's ini gives no credentials for this player ([KovoHost])");
		}
		// Cleared before the call, because the delegate may fire while Login is still running;
		// clearing it afterwards could erase the result.
		Player.bLoginDone = false;
		const bool bStarted = Player.Identity->Login(0, Credentials);
		// A false return with the flag set means the failure was already delivered through the
		// delegate. The code then goes on to the checks below, which report the delegate's own
		// error text.
		if (!bStarted && !Player.bLoginDone)
		{
			return Runner.FailWithReason("Login refused to start");
		}
		if (Runner.Wait([&] { return Player.bLoginDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no login result in time");
		}
		if (!Player.bLoginOk)
		{
			return Runner.FailWithReason("login failed: " + Utf8(Player.LoginError));
		}
		// Compares the id the delegate reported with the one the identity keeps. They are compared
		// as text because they are separate objects.
		const FUniqueNetIdPtr LocalId = Player.Identity->GetUniquePlayerId(0);
		if (!LocalId.IsValid() || !Player.UserId.IsValid() || LocalId->ToString() != Player.UserId->ToString())
		{
			return FStepResult::Fail("the login reported a user who is not local user 0");
		}
		if (Player.Identity->GetLoginStatus(0) != ELoginStatus::LoggedIn)
		{
			return FStepResult::Fail(Printf("login status is %s", Utf8(ELoginStatus::ToString(Player.Identity->GetLoginStatus(0))).c_str()));
		}
		return FStepResult::Pass(Printf("account %s, nickname \"%s\"", Utf8(Player.UserId->ToString()).c_str(),
			Utf8(Player.Identity->GetPlayerNickname(0)).c_str()));
	}

	FStepResult AccountInfo(FInstance& Player, const FString& ExpectedName)
	{
		const TSharedPtr<FUserOnlineAccount> Account = Player.Identity->GetUserAccount(*Player.UserId);
		if (!Account.IsValid())
		{
			return FStepResult::Fail("the identity holds no account record for the player");
		}
		const FString DisplayName = Account->GetDisplayName();
		// An empty name fails in any case. An expected name missing from the ini turns off the
		// comparison alone; when present it must match in case too.
		if (DisplayName.IsEmpty() || (!ExpectedName.IsEmpty() && !DisplayName.Equals(ExpectedName, ESearchCase::CaseSensitive)))
		{
			return FStepResult::Fail(Printf("display name \"%s\", expected \"%s\"", Utf8(DisplayName).c_str(), Utf8(ExpectedName).c_str()));
		}
		std::string Detail = Printf("display name \"%s\"", Utf8(DisplayName).c_str());
		// These attributes are optional: one the account lacks is left out of the detail and does
		// not fail the step.
		for (const TCHAR* Attribute : {TEXT("email"), TEXT("country")})
		{
			FString Value;
			if (Account->GetUserAttribute(Attribute, Value))
			{
				Detail += Printf(", %s %s", Utf8(Attribute).c_str(), Utf8(Value).c_str());
			}
		}
		const FString MetaDataKey = HostSetting(TEXT("MetaDataKey"));
		FString MetaDataValue;
		if (!MetaDataKey.IsEmpty() && Account->GetUserAttribute(MetaDataKey, MetaDataValue))
		{
			Detail += Printf(", meta data %s=%s", Utf8(MetaDataKey).c_str(), Utf8(MetaDataValue).c_str());
		}
		return FStepResult::Pass(Detail);
	}

	FStepResult BackendVersion(FBaseServiceKovo& Service)
	{
		// The completion may come after a timed-out wait: it writes to shared state, not to this frame.
		struct FAnswer
		{
			bool bDone = false;
			bool bOk = false;
			FBackendVersion Version;
			FString Error;
		};
		// The delegate captures this reference by value, so the answer lives as long as either the
		// delegate or this method still holds it.
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		Service.QueryBackendVersion(FOnQueryBackendVersionComplete::CreateLambda(
			[Answer](bool bWasSuccessful, const FBackendVersion& Version, const FString& Error)
			{
				Answer->bDone = true;
				Answer->bOk = bWasSuccessful;
				Answer->Version = Version;
				Answer->Error = Error;
			}));
		if (Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no version answer in time");
		}
		if (!Answer->bOk)
		{
			return Runner.FailWithReason("version query failed: " + Utf8(Answer->Error));
		}
		const FBackendVersion& Version = Answer->Version;
		return FStepResult::Pass(Printf("%s at %s: app %s, version %s, build %s, branch %s", Utf8(Service.GetIniSectionName()).c_str(),
			Utf8(Service.GetBaseUrl()).c_str(), Utf8(Version.App).c_str(), Utf8(Version.Version).c_str(), Utf8(Version.Build).c_str(),
			Utf8(Version.Branch).c_str()));
	}

	// Listens on the interface's shared event for the duration of one query, then cross-checks the
	// reported time against the one the service stored.
	FStepResult ServerTime(FInstance& Player)
	{
		const IOnlineTimePtr Time = Player.Kovo->GetTimeInterface();
		if (!Time.IsValid())
		{
			return FStepResult::Fail("the subsystem has no time service");
		}
		// The completion may come after a timed-out wait: it writes to shared state, not to this frame.
		struct FAnswer
		{
			bool bDone = false;
			bool bOk = false;
			FString Time;
			FString Error;
		};
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		FDelegateHandle Handle = Time->AddOnQueryServerTimeCompleteDelegate_Handle(FOnQueryServerTimeCompleteDelegate::CreateLambda(
			[Answer](bool bWasSuccessful, const FString& DateTime, const FString& Error)
			{
				Answer->bDone = true;
				Answer->bOk = bWasSuccessful;
				Answer->Time = DateTime;
				Answer->Error = Error;
			}));
		const bool bStarted = Time->QueryServerTime();
		// A refused start without an answer skips the wait and leaves TimedOut as a placeholder.
		// The check for a refusal therefore has to come before the check for a time-out.
		const FStepRunner::EWait Waited = bStarted || Answer->bDone ? Runner.Wait([&] { return Answer->bDone; }) : FStepRunner::EWait::TimedOut;
		// Unregistered before any of the outcomes is examined, so no return path below can leave
		// the delegate bound.
		Time->ClearOnQueryServerTimeCompleteDelegate_Handle(Handle);
		if (!bStarted && !Answer->bDone)
		{
			return Runner.FailWithReason("QueryServerTime refused to start");
		}
		if (Waited == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no server time in time");
		}
		if (!Answer->bOk)
		{
			return Runner.FailWithReason("server time query failed: " + Utf8(Answer->Error));
		}
		// The delegate and the getter should agree. Comparing them shows that the service stored
		// the answer as well as announcing it.
		if (Time->GetLastServerTime() != Answer->Time)
		{
			return FStepResult::Fail("the service kept another time than it reported");
		}
		return FStepResult::Pass("the game service's clock reads " + Utf8(Answer->Time));
	}

	// Looks the other player up through this player's subsystem. The event only says that the
	// query ended, so the record is then read from the interface with GetUserInfo.
	FStepResult UserInfo(FInstance& Player, const FInstance& Other, const FString& ExpectedName)
	{
		const IOnlineUserPtr Users = Player.Kovo->GetUserInterface();
		if (!Users.IsValid())
		{
			return FStepResult::Fail("the subsystem has no users service");
		}
		struct FAnswer
		{
			bool bDone = false;
			bool bOk = false;
			FString Error;
		};
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		FDelegateHandle Handle = Users->AddOnQueryUserInfoCompleteDelegate_Handle(0, FOnQueryUserInfoCompleteDelegate::CreateLambda(
			[Answer](int32, bool bWasSuccessful, const FUniqueNetIdRefArray&, const FString& Error)
			{
				Answer->bDone = true;
				Answer->bOk = bWasSuccessful;
				Answer->Error = Error;
			}));
		// ToSharedRef requires a non-null pointer. The step's needs include both logins, so the
		// other player's id is set by now.
		const FUniqueNetIdRef OtherId = Other.UserId.ToSharedRef();
		const bool bStarted = Users->QueryUserInfo(0, FUniqueNetIdRefArray{OtherId});
		const FStepRunner::EWait Waited = bStarted || Answer->bDone ? Runner.Wait([&] { return Answer->bDone; }) : FStepRunner::EWait::TimedOut;
		Users->ClearOnQueryUserInfoCompleteDelegate_Handle(0, Handle);
		if (!bStarted && !Answer->bDone)
		{
			return Runner.FailWithReason("QueryUserInfo refused to start");
		}
		if (Waited == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no user info in time");
		}
		if (!Answer->bOk)
		{
			return Runner.FailWithReason("user info query failed: " + Utf8(Answer->Error));
		}
		const TSharedPtr<FOnlineUser> Record = Users->GetUserInfo(0, *OtherId);
		if (!Record.IsValid())
		{
			return FStepResult::Fail("the query passed but cached no record of the user");
		}
		const FString DisplayName = Record->GetDisplayName();
		if (!ExpectedName.IsEmpty() && !DisplayName.Equals(ExpectedName, ESearchCase::CaseSensitive))
		{
			return FStepResult::Fail(Printf("display name \"%s\", expected \"%s\"", Utf8(DisplayName).c_str(), Utf8(ExpectedName).c_str()));
		}
		return FStepResult::Pass(Printf("account %s is \"%s\"", Utf8(OtherId->ToString()).c_str(), Utf8(DisplayName).c_str()));
	}

	// The reverse of UserInfo: starts from a display name and must arrive at the id that the other
	// player's own login reported.
	FStepResult FindByName(FInstance& Player, const FInstance& Other, const FString& Name)
	{
		const IOnlineUserPtr Users = Player.Kovo->GetUserInterface();
		if (!Users.IsValid())
		{
			return FStepResult::Fail("the subsystem has no users service");
		}
		if (Name.IsEmpty())
		{
			return FStepResult::Fail("the host's ini gives no Player1DisplayName ([KovoHost])");
		}
		struct FAnswer
		{
			bool bDone = false;
			bool bOk = false;
			FString FoundId;
			FString Error;
		};
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		// The delegate travels with this one request instead of being registered on the interface,
		// so there is no handle to clear afterwards.
		const bool bStarted = Users->QueryUserIdMapping(*Player.UserId, Name, IOnlineUser::FOnQueryUserMappingComplete::CreateLambda(
			[Answer](bool bWasSuccessful, const FUniqueNetId&, const FString&, const FUniqueNetId& FoundUserId, const FString& Error)
			{
				Answer->bDone = true;
				Answer->bOk = bWasSuccessful;
				Answer->FoundId = FoundUserId.ToString();
				Answer->Error = Error;
			}));
		if (!bStarted && !Answer->bDone)
		{
			return Runner.FailWithReason("QueryUserIdMapping refused to start");
		}
		if (Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no lookup answer in time");
		}
		if (!Answer->bOk)
		{
			return Runner.FailWithReason("lookup failed: " + Utf8(Answer->Error));
		}
		if (Answer->FoundId != Other.UserId->ToString())
		{
			return FStepResult::Fail(Printf("\"%s\" is account %s, expected %s", Utf8(Name).c_str(), Utf8(Answer->FoundId).c_str(),
				Utf8(Other.UserId->ToString()).c_str()));
		}
		return FStepResult::Pass(Printf("\"%s\" is account %s", Utf8(Name).c_str(), Utf8(Answer->FoundId).c_str()));
	}

	// Runs three exchanges in a row: fetch the agreement, accept it, fetch again. The last shows
	// that the backend recorded the acceptance, which the reply to the acceptance alone would not
	// prove.
	FStepResult Agreement(FInstance& Player, const FString& Key)
	{
		const FOnlineEulaServiceKovoPtr Eula = Player.Kovo->GetKovoEulaService();
		if (!Eula.IsValid())
		{
			return FStepResult::Fail("the subsystem has no agreement service");
		}
		// Used for the fetches and the acceptance alike; the acceptance leaves the Eula member
		// null.
		struct FAnswer
		{
			bool bDone = false;
			TSharedPtr<FOnlineEulaKovo> Eula;
			bool bOk = false;
			FString Error;
		};
		const TSharedRef<const FUniqueNetId> UserId = Player.UserId.ToSharedRef();
		// Returns true once an answer has arrived, even an error. Callers must still look at bOk
		// and at the agreement itself.
		auto Fetch = [&](const TSharedRef<FAnswer>& Answer) {
			const bool bStarted = Eula->GetAgreement(Key, UserId, FOnGetAgreementComplete::CreateLambda(
				[Answer](TSharedPtr<FOnlineEulaKovo> Agreement, const FString& Error)
				{
					Answer->bDone = true;
					Answer->Eula = Agreement;
					// This delegate has no success flag, so an empty error text counts as success.
					// Success with a null agreement means that nothing is outstanding.
					Answer->bOk = Error.IsEmpty();
					Answer->Error = Error;
				}));
			return (bStarted || Answer->bDone) && Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::Done;
		};

		const TSharedRef<FAnswer> First = MakeShared<FAnswer>();
		if (!Fetch(First))
		{
			return Runner.FailWithReason("no agreement answer in time");
		}
		// A null agreement without an error also ends the step as a failure, because there is
		// nothing left on which to test the acceptance.
		if (!First->bOk || !First->Eula.IsValid())
		{
			return Runner.FailWithReason("no agreement to accept: " + (First->bOk ? std::string("the backend has nothing outstanding") : Utf8(First->Error)));
		}
		const TSharedRef<FOnlineEulaKovo> Terms = First->Eula.ToSharedRef();

		// Each request gets an answer object of its own. With a shared one, the flag already set
		// by the first fetch would end the next wait at once.
		const TSharedRef<FAnswer> Accepted = MakeShared<FAnswer>();
		const bool bStarted = Eula->AcceptAgreement(Terms, UserId, FOnAgreementResponseComplete::CreateLambda(
			[Accepted](bool bWasSuccessful, const FString& Error)
			{
				Accepted->bDone = true;
				Accepted->bOk = bWasSuccessful;
				Accepted->Error = Error;
			}));
		if ((!bStarted && !Accepted->bDone) || Runner.Wait([&] { return Accepted->bDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no answer to the acceptance in time");
		}
		if (!Accepted->bOk)
		{
			return FStepResult::Fail("the acceptance failed: " + Utf8(Accepted->Error));
		}

		// Once accepted, the backend has nothing more for this player to answer.
		const TSharedRef<FAnswer> Again = MakeShared<FAnswer>();
		if (!Fetch(Again))
		{
			return FStepResult::Fail("no second agreement answer in time");
		}
		// The success condition is turned round here: the query must succeed and return no
		// agreement.
		if (!Again->bOk || Again->Eula.IsValid())
		{
			return FStepResult::Fail(Again->bOk ? "the agreement is still outstanding after the acceptance" : "second query failed: " + Utf8(Again->Error));
		}
		return FStepResult::Pass(Printf("\"%s\" (%s) version %d, locale %s, accepted; nothing more outstanding", Utf8(Terms->Title.ToString()).c_str(),
			Utf8(Terms->Key).c_str(), Terms->Version, Utf8(Terms->Locale).c_str()));
	}

	// Lists the files, reads one, compares it with its listed size and with the cached copy on
	// disk, then clears it from memory and reads it again. Both reads must give the same bytes.
	FStepResult TitleFile(FInstance& Player, const FString& Name)
	{
		const IOnlineTitleFilePtr Files = Player.Kovo->GetTitleFileInterface();
		if (!Files.IsValid())
		{
			return FStepResult::Fail("the subsystem has no title file service");
		}
		struct FAnswer
		{
			bool bListed = false;
			bool bListOk = false;
			// A counter and not a flag, because the same file is read twice and the second
			// completion has to be told from the first.
			int32 Reads = 0;
			bool bReadOk = false;
		};
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		FDelegateHandle ListHandle = Files->AddOnEnumerateFilesCompleteDelegate_Handle(FOnEnumerateFilesCompleteDelegate::CreateLambda(
			[Answer](bool bWasSuccessful)
			{
				Answer->bListed = true;
				Answer->bListOk = bWasSuccessful;
			}));
		FDelegateHandle ReadHandle = Files->AddOnReadFileCompleteDelegate_Handle(FOnReadFileCompleteDelegate::CreateLambda(
			[Answer, Name](bool bWasSuccessful, const FString& FileName)
			{
				// The event is shared by all reads on this interface, so completions for other
				// files are ignored.
				if (FileName.Equals(Name, ESearchCase::IgnoreCase))
				{
					++Answer->Reads;
					Answer->bReadOk = bWasSuccessful;
				}
			}));
		// Every return after this point goes through here, so that both delegates are removed on
		// each path. A new early return must do the same.
		auto Done = [&](FStepResult Result) {
			Files->ClearOnEnumerateFilesCompleteDelegate_Handle(ListHandle);
			Files->ClearOnReadFileCompleteDelegate_Handle(ReadHandle);
			return Result;
		};

		const bool bListStarted = Files->EnumerateFiles();
		if ((!bListStarted && !Answer->bListed) || Runner.Wait([&] { return Answer->bListed; }) == FStepRunner::EWait::TimedOut)
		{
			return Done(Runner.FailWithReason("no file list in time"));
		}
		if (!Answer->bListOk)
		{
			return Done(Runner.FailWithReason("the file list failed"));
		}
		TArray<FCloudFileHeaderEntry> Headers;
		Files->GetFileList(Headers);
		// Points into Headers, which must therefore stay in scope and unchanged until the last use
		// of Header at the end of the method.
		const FCloudFileHeaderEntry* Header = Headers.FindByPredicate([&Name](const FCloudFileHeaderEntry& Entry) { return Entry.DLName == Name; });
		if (!Header)
		{
			return Done(FStepResult::Fail(Printf("the list of %d files has no %s", Headers.Num(), Utf8(Name).c_str())));
		}

		// The first read downloads the file (or finds it cached by an earlier run) and keeps it on disk.
		auto Read = [&](TArray<uint8>& Contents) {
			// Waits for the count to rise above its value before the call: the first read waits
			// for 1, the second for 2. Taking the value after ReadFile would miss a completion
			// that arrives inside the call.
			const int32 ReadsBefore = Answer->Reads;
			const bool bStarted = Files->ReadFile(Name);
			if ((!bStarted && Answer->Reads == ReadsBefore) || Runner.Wait([&] { return Answer->Reads > ReadsBefore; }) == FStepRunner::EWait::TimedOut)
			{
				return false;
			}
			return Answer->bReadOk && Files->GetFileContents(Name, Contents);
		};
		TArray<uint8> First;
		if (!Read(First))
		{
			// The second argument is text to look for in the plug-in's log. If a failure from this
			// step contains it, that line is added as the reason.
			return Done(Runner.FailWithReason("the first read of " + Utf8(Name) + " failed", "ReadFile request failed"));
		}
		if (First.Num() != Header->FileSize)
		{
			return Done(FStepResult::Fail(Printf("read %d bytes, the list says %d", First.Num(), Header->FileSize)));
		}
		TArray<uint8> Cached;
		// Reads the cache file directly from disk, past the service, to show that the bytes really
		// were written there. The cache names files by DLName.
		const FString CachePath = FOnlineTitleFileKovo::GetTitleFileCacheDir() + Header->DLName;
		if (!FFileHelper::LoadFileToArray(Cached, *CachePath) || Cached != First)
		{
			return Done(FStepResult::Fail("the file was read but not kept in the local cache"));
		}

		// Forgotten in memory, read again: the cached copy matches the listed hash and is used.
		Files->ClearFile(Name);
		TArray<uint8> Second;
		if (!Read(Second))
		{
			return Done(Runner.FailWithReason("the second read of " + Utf8(Name) + " failed", "ReadFile request failed"));
		}
		// Byte-for-byte comparison; a size check alone would miss altered contents.
		if (Second != First)
		{
			return Done(FStepResult::Fail("the second read gave other bytes"));
		}
		return Done(FStepResult::Pass(Printf("%d files listed; %s, %d bytes, %s %s; downloaded, kept in the cache and read again from it",
			Headers.Num(), Utf8(Name).c_str(), First.Num(), Utf8(Header->HashType.ToString()).c_str(), Utf8(Header->Hash.Left(12)).c_str())));
	}

	FStepResult SelfPatchBuild(FInstance& Instance)
	{
		const FOnlineBuildInfoServiceKovoV2Ptr BuildInfo = Instance.Kovo->GetKovoBuildInfoServiceV2();
		if (!BuildInfo.IsValid())
		{
			return FStepResult::Fail("the subsystem has no build information service");
		}
		struct FAnswer
		{
			bool bDone = false;
			bool bOk = false;
			FString Error;
		};
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		FDelegateHandle Handle = BuildInfo->AddQuerySelfPatchBuildCompleteDelegate_Handle(FQuerySelfPatchBuildCompleteDelegate::CreateLambda(
			[Answer](bool bWasSuccessful, const FString& Error)
			{
				Answer->bDone = true;
				Answer->bOk = bWasSuccessful;
				Answer->Error = Error;
			}));
		// The call gives nothing to test for a refusal, so one that never reports back shows up as
		// a time-out.
		BuildInfo->QuerySelfPatchBuild(TEXT("Linux"), TEXT("Live"), FString());
		const FStepRunner::EWait Waited = Runner.Wait([&] { return Answer->bDone; });
		BuildInfo->ClearQuerySelfPatchBuildCompleteDelegate_Handle(Handle);
		if (Waited == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no build answer in time");
		}
		if (!Answer->bOk)
		{
			return Runner.FailWithReason("build query failed: " + Utf8(Answer->Error));
		}
		const FOnlineBuildInfoKovo& Build = BuildInfo->GetSelfPatchBuild();
		// The order matters: the signed download is a pointer and is tested before its Items are
		// counted.
		if (Build.BuildVersion.IsEmpty() || !Build.SignedDownload.IsValid() || Build.SignedDownload->Items.Num() == 0)
		{
			return FStepResult::Fail("the answer named no build with a signed download");
		}
		return FStepResult::Pass(Printf("%s %s (label %s), %d signed download item(s)", Utf8(Build.AppName).c_str(), Utf8(Build.BuildVersion).c_str(),
			Utf8(Build.LabelName).c_str(), Build.SignedDownload->Items.Num()));
	}

	// Asks the identity for the privilege and sorts the answer into granted, patch required or
	// other refusal flags.
	FStepResult Privilege(FInstance& Player)
	{
		// The delegate may outlive a timed-out wait: it writes to shared state, not to this frame.
		struct FAnswer
		{
			bool bDone = false;
			uint32 Result = 0;
		};
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		Player.Identity->GetUserPrivilege(*Player.UserId, EUserPrivileges::CanPlayOnline,
			IOnlineIdentity::FOnGetUserPrivilegeCompleteDelegate::CreateLambda(
				[Answer](const FUniqueNetId&, EUserPrivileges::Type, uint32 PrivilegeResults)
				{
					Answer->bDone = true;
					Answer->Result = PrivilegeResults;
				}));
		if (Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no privilege answer in time");
		}
		const uint32 Result = Answer->Result;
		if (Result == IOnlineIdentity::NoFailures)
		{
			return FStepResult::Pass("granted: this build may play online");
		}
		// The result is a set of bits, so this one is tested with a mask and is found even when
		// other flags are set beside it. The remaining combinations are printed in hexadecimal.
		if (Result & IOnlineIdentity::RequiredPatchAvailable)
		{
			return FStepResult::Fail("refused: the backend asks for a patch of this build");
		}
		return Runner.FailWithReason(Printf("refused with flags 0x%x", Result));
	}

	// The XMPP login starts with the account's login, so its failure is logged before this step:
	// the latest one about the player's address, as "; " and its text.
	std::string XmppFailure(const FInstance& Player) const
	{
		// The "@" ends the id as in an XMPP address: for account "abc" the search is for "abc@",
		// so a line about "abc1@" does not match. The search covers the whole run and not just
		// this step.
		const std::string Reason = Runner.FindRecentFailure(Utf8(Player.UserId->ToString()) + "@");
		return Reason.empty() ? std::string() : "; " + Reason;
	}

	// Nothing is started here; the step watches the connection that the login opened. It separates
	// three failures: no connection ever appeared, one appeared and was removed, or one stays in a
	// state other than logged in.
	FStepResult XmppConnected(FInstance& Player)
	{
		if (!Player.Kovo->IsXmppEnabled())
		{
			return FStepResult::Fail("XMPP is off ([OnlineSubsystemKovo] bEnableXmpp, or -NOKOVOXMPP)");
		}
		// The login's XMPP step opens the connection at once; one that never appears was not made.
		constexpr double NoConnectionSeconds = 3.0;
		const double Start = FPlatformTime::Seconds();
		bool bSawConnection = false;
		// Becomes true in two cases: the connection is logged in, or none has appeared within
		// NoConnectionSeconds. The second spares the step its full time-out, so a finished wait
		// alone does not mean success.
		auto LoggedInOrNoConnection = [&]
		{
			const TSharedPtr<IXmppConnection> Connection = Player.Kovo->GetXmppConnection(*Player.UserId);
			// Once set it stays set, so a connection that appears and later vanishes is not
			// mistaken for one that was never made.
			bSawConnection = bSawConnection || Connection.IsValid();
			if (!bSawConnection)
			{
				return FPlatformTime::Seconds() - Start > NoConnectionSeconds;
			}
			return Connection.IsValid() && Connection->GetLoginStatus() == EXmppLoginStatus::LoggedIn;
		};
		const FStepRunner::EWait Waited = Runner.Wait(LoggedInOrNoConnection);
		// Checked before the wait's result, because giving up early also ends the wait as Done.
		if (!bSawConnection)
		{
			return FStepResult::Fail("the identity opened no XMPP connection after the login");
		}
		if (Waited == FStepRunner::EWait::TimedOut)
		{
			const TSharedPtr<IXmppConnection> Connection = Player.Kovo->GetXmppConnection(*Player.UserId);
			if (!Connection.IsValid())
			{
				return FStepResult::Fail("the XMPP connection was removed before it logged in" + XmppFailure(Player));
			}
			return FStepResult::Fail(Printf("the XMPP connection is %s", Utf8(EXmppLoginStatus::ToString(Connection->GetLoginStatus())).c_str()) + XmppFailure(Player));
		}
		// Valid without a test: the condition has just seen a logged-in connection, and the engine
		// was not ticked between that and this line.
		const TSharedPtr<IXmppConnection> Connection = Player.Kovo->GetXmppConnection(*Player.UserId);
		const FXmppServer& ServerSettings = Connection->GetServer();
		return FStepResult::Pass(Printf("logged in as %s at %s:%d", Utf8(Connection->GetUserJid().GetFullPath()).c_str(),
			Utf8(ServerSettings.ServerAddr).c_str(), ServerSettings.ServerPort));
	}

	// Sends nothing itself. It waits for the identity's own periodic verification, which has to
	// fall within the step's time.
	FStepResult TokenVerified(FInstance& Player)
	{
		if (!Player.bVerifyEvents)
		{
			return FStepResult::Fail("the identity reports no token verifications yet");
		}
		if (Runner.Wait([&] { return Player.Verifications > 0 || Player.VerifyFailures > 0; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no verification within the step's time (is VerifyTokenInterval short?)");
		}
		// One success is enough, even if failures were counted too. Reaching this line with no
		// success means that a failure ended the wait.
		if (Player.Verifications == 0)
		{
			return FStepResult::Fail("verification failed: " + Utf8(Player.VerifyError));
		}
		return FStepResult::Pass(Printf("verified %.1f s after the login", Player.FirstVerifyTime - Player.LoginTime));
	}

	// Like the verification, a refresh is awaited and not requested. Afterwards the player must
	// still be logged in, and so must the XMPP connection if it was up before.
	FStepResult TokenRefreshed(FInstance& Player, FStepRunner::FStepHandle XmppStep)
	{
		if (!Player.bRefreshEvents)
		{
			return FStepResult::Fail("the identity reports no token refreshes yet");
		}
		if (Runner.Wait([&] { return Player.Refreshes > 0 || Player.RefreshFailures > 0; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no refresh within the step's time (is the backend's --access-lifetime short?)");
		}
		if (Player.Refreshes == 0)
		{
			return FStepResult::Fail("refresh failed: " + Utf8(Player.RefreshError));
		}
		if (Player.Identity->GetLoginStatus(0) != ELoginStatus::LoggedIn)
		{
			return FStepResult::Fail("the player is no longer logged in after the refresh");
		}
		std::string Detail = Printf("refreshed %.1f s after the login; the new token lasts %.0f s; still logged in",
			Player.FirstRefreshTime - Player.LoginTime, Player.RefreshedLifetime);
		// If the XMPP step did not pass, its absence has already been reported, and checking here
		// would fail a refresh that itself worked.
		if (Runner.Passed(XmppStep))
		{
			const TSharedPtr<IXmppConnection> Connection = Player.Kovo->GetXmppConnection(*Player.UserId);
			if (!Connection.IsValid() || Connection->GetLoginStatus() != EXmppLoginStatus::LoggedIn)
			{
				return FStepResult::Fail("the XMPP connection dropped around the refresh");
			}
			Detail += ", XMPP too";
		}
		return FStepResult::Pass(Detail);
	}

	FStepResult ExchangeCode(FInstance& Player)
	{
		bool bStarted = false;
		// The first test keeps a code from being requested when no event could report it.
		// GenerateExchangeCode returns whether the identity has the call at all; whether the
		// request began comes back in bStarted.
		if (!Player.bExchangeCodeEvents || !KovoHost::GenerateExchangeCode(*Player.Identity, *Player.UserId, bStarted))
		{
			return FStepResult::Fail("the identity has no GenerateExchangeCode yet");
		}
		if (!bStarted && !Player.bExchangeCodeDone)
		{
			return Runner.FailWithReason("GenerateExchangeCode refused to start");
		}
		if (Runner.Wait([&] { return Player.bExchangeCodeDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no exchange code in time");
		}
		if (!Player.bExchangeCodeOk)
		{
			return Runner.FailWithReason("the backend gave no exchange code: " + Utf8(Player.ExchangeCodeError));
		}
		if (Player.bExchangeCodeEmpty)
		{
			return FStepResult::Fail("the exchange code is empty");
		}
		return FStepResult::Pass(Printf("a code for another client, valid for %.0f s, created by client %s",
			Player.ExchangeCodeLifetime, Utf8(Player.ExchangeCodeClient).c_str()));
	}

	// Checks the URL in two stages: first its form, then its effect, by requesting it and
	// expecting a redirect to the destination. The URL is passed through RedactExchangeCode
	// wherever it is printed.
	FStepResult RedirectUrl(FInstance& Player, const FString& Destination)
	{
		if (Destination.IsEmpty())
		{
			return FStepResult::Fail("the host's ini gives no RedirectDestination ([KovoHost])");
		}
		struct FAnswer
		{
			bool bDone = false;
			bool bOk = false;
			FString Url;
		};
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		bool bStarted = false;
		const bool bBuilt = KovoHost::GenerateAuthRedirectUrl(*Player.Identity, *Player.UserId, Destination,
			[Answer](bool bWasSuccessful, const FString& Url)
			{
				Answer->bDone = true;
				Answer->bOk = bWasSuccessful;
				Answer->Url = Url;
			},
			bStarted);
		if (!bBuilt)
		{
			return FStepResult::Fail("the identity has no GenerateAuthRedirectUrl yet");
		}
		// As in the other steps, a refusal counts only while no answer has come. If the callback
		// has already reported, its result is used below.
		if (!bStarted && !Answer->bDone)
		{
			return Runner.FailWithReason("GenerateAuthRedirectUrl refused to start");
		}
		if (Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no redirect URL in time");
		}
		if (!Answer->bOk)
		{
			return Runner.FailWithReason("no redirect URL for " + Utf8(Destination));
		}
		const FString Expected = Player.Identity->GetRedirectUrl() + TEXT("/exchange?exchangeCode=");
		// The destination appears percent-encoded inside the URL, so it must be encoded the same
		// way before comparing: "a/b" ends the URL as "redirectUrl=a%2Fb".
		const FString EncodedDestination = TEXT("redirectUrl=") + FGenericPlatformHttp::UrlEncode(Destination);
		// Only the start and the end are compared, since the code between them differs from one
		// request to the next.
		if (!Answer->Url.StartsWith(Expected, ESearchCase::CaseSensitive) || !Answer->Url.EndsWith(EncodedDestination, ESearchCase::CaseSensitive))
		{
			return FStepResult::Fail("unexpected redirect URL " + RedactExchangeCode(Answer->Url));
		}

		// A browser would open it: the backend's exchange page must take the code and send it on.
		struct FFollow
		{
			bool bDone = false;
			int32 Code = 0;
			FString Location;
		};
		const TSharedRef<FFollow> Follow = MakeShared<FFollow>();
		const TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Answer->Url);
		Request->SetVerb(TEXT("GET"));
		Request->OnProcessRequestComplete().BindLambda([Follow](FHttpRequestPtr, FHttpResponsePtr Response, bool)
			{
				Follow->bDone = true;
				// Without a response the code stays 0, which fails the 302 check below.
				if (Response.IsValid())
				{
					Follow->Code = Response->GetResponseCode();
					Follow->Location = Response->GetHeader(TEXT("Location"));
				}
			});
		Request->ProcessRequest();
		if (Runner.Wait([&] { return Follow->bDone; }) == FStepRunner::EWait::TimedOut)
		{
			// Cancelling keeps the request from running on after the step. Should its callback
			// still fire, it writes to Follow, which it owns jointly.
			Request->CancelRequest();
			return FStepResult::Fail("the exchange page did not answer in time");
		}
		// The request must hand back the 302 itself. An HTTP layer that followed the redirect
		// would report the target's status and no matching Location.
		if (Follow->Code != 302 || !Follow->Location.Equals(Destination, ESearchCase::CaseSensitive))
		{
			return FStepResult::Fail(Printf("the exchange page answered %d instead of sending the browser on", Follow->Code));
		}
		return FStepResult::Pass(RedactExchangeCode(Answer->Url) + "; the exchange page took the code and redirects to " + Utf8(Destination));
	}

	// Checks the logout in three places: the identity's own status, the backend's view of the old
	// token, and the XMPP connection. The token is read first, because it is asked about when the
	// player is already logged out.
	FStepResult Logout(FInstance& Player, FStepRunner::FStepHandle XmppStep)
	{
		// Kept only to ask the backend, after the logout, whether the session really ended.
		const FString AccessToken = Player.Identity->GetAuthToken(0);
		Player.bLogoutDone = false;
		const bool bStarted = Player.Identity->Logout(0);
		if (!bStarted && !Player.bLogoutDone)
		{
			return Runner.FailWithReason("Logout refused");
		}
		if (Runner.Wait([&] { return Player.bLogoutDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no logout result in time");
		}
		if (!Player.bLogoutOk)
		{
			return FStepResult::Fail("logout reported failure");
		}
		if (Player.Identity->GetLoginStatus(0) != ELoginStatus::NotLoggedIn)
		{
			return FStepResult::Fail("still logged in after the logout");
		}
		std::string Detail = "logged out";

		// The logout ends the token's backend session with a request of its own, sent and
		// forgotten: the backend must refuse the token soon after.
		if (!AccessToken.IsEmpty())
		{
			const FString VerifyUrl = Player.Identity->GetBaseUrl() + TEXT("/api/oauth/verify");
			// Limits the polling loop alone. Each HttpStatus call has its own wait, so a silent
			// backend can take the step somewhat past this time.
			const double Deadline = FPlatformTime::Seconds() + Settings.StepTimeoutSeconds;
			int32 Status = HttpStatus(VerifyUrl, TEXT("bearer ") + AccessToken);
			// Anything but 401 means "ask again", including 0 for no answer. The first requests
			// may well reach the backend before the logout has taken effect.
			while (Status != 401 && FPlatformTime::Seconds() < Deadline)
			{
				// Pauses by ticking the engine, so the logout's own request keeps moving. A plain
				// sleep would hold up the very thing being awaited.
				Runner.Settle(0.2);
				Status = HttpStatus(VerifyUrl, TEXT("bearer ") + AccessToken);
			}
			if (Status != 401)
			{
				return FStepResult::Fail(Printf("logged out, but the backend still accepts the token (verify answered %d)", Status));
			}
			Detail += "; the backend refuses the old token";
		}

		if (Runner.Passed(XmppStep))
		{
			auto XmppClosed = [&Player]
			{
				// The stored UserId outlives the logout and still finds the connection. A removed
				// connection and one that reports LoggedOut both count as closed.
				const TSharedPtr<IXmppConnection> Connection = Player.Kovo->GetXmppConnection(*Player.UserId);
				return !Connection.IsValid() || Connection->GetLoginStatus() == EXmppLoginStatus::LoggedOut;
			};
			if (Runner.Wait(XmppClosed) == FStepRunner::EWait::TimedOut)
			{
				return FStepResult::Fail("logged out, but the XMPP connection stayed open");
			}
			Detail += "; the XMPP connection is closed";
		}
		return FStepResult::Pass(Detail);
	}

	// One GET, waited for within the step's time; its status, 0 without an answer.
	int32 HttpStatus(const FString& Url, const FString& Authorization)
	{
		// Shared with the callback, which may still run after a timed-out wait has returned from
		// this method.
		struct FAnswer
		{
			bool bDone = false;
			int32 Status = 0;
		};
		const TSharedRef<FAnswer> Answer = MakeShared<FAnswer>();
		const TSharedRef<IHttpRequest> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Url);
		Request->SetVerb(TEXT("GET"));
		Request->SetHeader(TEXT("Authorization"), Authorization);
		Request->OnProcessRequestComplete().BindLambda([Answer](FHttpRequestPtr, FHttpResponsePtr Response, bool)
			{
				Answer->bDone = true;
				Answer->Status = Response.IsValid() ? Response->GetResponseCode() : 0;
			});
		Request->ProcessRequest();
		if (Runner.Wait([&] { return Answer->bDone; }) == FStepRunner::EWait::TimedOut)
		{
			Request->CancelRequest();
		}
		return Answer->Status;
	}

	// Takes no credentials from the host; the identity finds its own. The result comes through the
	// same login delegate as for players, which also stores the server's user id.
	FStepResult AutoLogin(FInstance& Instance)
	{
		Instance.bLoginDone = false;
		const bool bStarted = Instance.Identity->AutoLogin(0);
		if (!bStarted && !Instance.bLoginDone)
		{
			return Runner.FailWithReason("AutoLogin refused to start");
		}
		if (Runner.Wait([&] { return Instance.bLoginDone; }) == FStepRunner::EWait::TimedOut)
		{
			return Runner.FailWithReason("no login result in time");
		}
		if (!Instance.bLoginOk)
		{
			return Runner.FailWithReason("auto-login failed: " + Utf8(Instance.LoginError));
		}
		if (Instance.Identity->GetLoginStatus(0) != ELoginStatus::LoggedIn)
		{
			return FStepResult::Fail("the server does not count as logged in");
		}
		return FStepResult::Pass(Printf("logged in as client %s", Utf8(Instance.Kovo->GetClientId()).c_str()));
	}

	FStepResult ShutdownAll()
	{
		// The subsystems must hold the last references to their services when they shut down.
		for (FInstance* Instance : {&Players[0], &Players[1], &Server})
		{
			// Both have to go before the unload below: a reference still held here would keep the
			// service alive beyond the subsystem that made it.
			Instance->Identity.Reset();
			Instance->Kovo = nullptr;
		}
		FModuleManager::Get().UnloadModulesAtShutdown();
		return FStepResult::Pass("every module unloaded");
	}

	FStepRunner Runner;
	FDemoSettings Settings;
	// Captured by address in BindEvents, hence plain members and not a container that could move
	// them.
	FInstance Players[2];
	FInstance Server;
};
} // namespace

// ---------------------------------------------------------------------------------------------

FStepRunner::FStepRunner(FHostOutput& InOutput, FEngineLoop& InLoop, const FDemoSettings& InSettings)
	: Output(InOutput)
	, Loop(InLoop)
	, Settings(InSettings)
	, ScenarioStart(FPlatformTime::Seconds())
{
}

// The returned handle is the step's index in Steps. It is valid for this runner alone and can be
// passed as a need of any later step.
FStepRunner::FStepHandle FStepRunner::Run(const std::string& Name, const std::vector<FStepHandle>& Needs, const std::function<FStepResult()>& Body)
{
	return RunStep(Name, Needs, Body, false);
}

// Like Run, but the step is still carried out after a stop. Its needs apply all the same.
FStepRunner::FStepHandle FStepRunner::Finally(const std::string& Name, const std::vector<FStepHandle>& Needs, const std::function<FStepResult()>& Body)
{
	return RunStep(Name, Needs, Body, true);
}

// Two causes count as a stop: a non-zero signal number in the shared atomic, or a stdout that can
// no longer be written. The signal source is optional and may be null.
bool FStepRunner::IsStopped() const
{
	return (Settings.StopSignal && Settings.StopSignal->load() != 0) || Output.IsStdoutClosed();
}

// Meaningful only when IsStopped is true: signal 0 is then taken to mean the closed pipe, the one
// other cause.
std::string FStepRunner::GetStopReason() const
{
	const int Signal = Settings.StopSignal ? Settings.StopSignal->load() : 0;
	switch (Signal)
	{
	case SIGINT: return "SIGINT";
	case SIGTERM: return "SIGTERM";
	case SIGHUP: return "SIGHUP";
	case 0: return "a closed pipe";
	default: return Printf("signal %d", Signal);
	}
}

// Follows the shell convention of 128 plus the signal number: SIGINT (2) gives 130 and SIGTERM
// (15) gives 143. A closed pipe counts as SIGPIPE (13) and gives 141.
int32 FStepRunner::GetStopExitStatus() const
{
	const int Signal = Settings.StopSignal ? Settings.StopSignal->load() : 0;
	return 128 + (Signal != 0 ? Signal : SIGPIPE);
}

FStepRunner::FStepHandle FStepRunner::RunStep(const std::string& Name, const std::vector<FStepHandle>& Needs, const std::function<FStepResult()>& Body,
	bool bAfterStop)
{
	// After a stop only the shut-down runs; the rest is counted, not printed.
	if (IsStopped() && !bAfterStop)
	{
		// Recorded even though nothing runs, so that a handle comes back and the total in the
		// summary stays right. The false marks it as not run.
		Steps.push_back({Name, EStepOutcome::Interrupted, false});
		return static_cast<FStepHandle>(Steps.size() - 1);
	}
	// Lets the shut-down step keep its own result after a stop. Without it, that step would be
	// reported as interrupted whatever it did.
	const bool bStoppedBefore = IsStopped();
	const double Start = FPlatformTime::Seconds();
	// Baselines for this step: the waits and failure messages compare against them, so an earlier
	// step's log lines are not blamed on this one.
	NotImplementedAtStepStart = Output.GetNotImplementedCount();
	FailuresAtStepStart = Output.GetFailureCount();
	PluginFailuresAtStepStart = Output.GetPluginFailureCount();

	// The default result must be Passed with no detail, since the check after the loop takes that
	// as a sign that no need blocked the step.
	FStepResult Result;
	bool bRan = false;
	// A step runs only when every step it needs passed.
	for (const FStepHandle Need : Needs)
	{
		const FStepRecord& Needed = Steps[Need];
		if (Needed.Outcome != EStepOutcome::Passed)
		{
			// The first unmet need is enough and is the one named. A blocked step has not passed
			// either, so the blocking spreads down a chain of needs.
			Result = {EStepOutcome::Blocked, "\"" + Needed.Name + "\" did not pass"};
			break;
		}
	}
	if (Result.Outcome == EStepOutcome::Passed && Result.Detail.empty())
	{
		bRan = true;
		Result = Body();
		// A stop makes Wait return TimedOut, which the body would report as a failure. Replacing
		// the result keeps such a step from counting as failed.
		if (!bStoppedBefore && IsStopped())
		{
			Result = {EStepOutcome::Interrupted, "stopped by " + GetStopReason()};
		}
	}
	const double Elapsed = FPlatformTime::Seconds() - Start;

	std::string Line = Printf("[%7.2fs] %s ", FPlatformTime::Seconds() - ScenarioStart, Name.c_str());
	// Dots up to one column, so that the outcomes line up.
	constexpr size_t OutcomeColumn = 62;
	// A line of 40 characters gets 22 dots. A longer one gets none, and its outcome simply starts
	// further right.
	if (Line.size() < OutcomeColumn)
	{
		Line.append(OutcomeColumn - Line.size(), '.');
	}
	switch (Result.Outcome)
	{
	case EStepOutcome::Passed: Line += " ok"; break;
	case EStepOutcome::Failed: Line += " FAILED"; break;
	case EStepOutcome::Blocked: Line += " skipped after a failure"; break;
	case EStepOutcome::Interrupted: Line += " INTERRUPTED"; break;
	}
	// A blocked step never called its body, so it shows no duration.
	if (bRan)
	{
		Line += Printf(" (%.0f ms)", Elapsed * 1000.0);
	}
	if (!Result.Detail.empty())
	{
		Line += " - " + Result.Detail;
	}
	Output.Print(Line);
	// Why, as the transport saw it: each reason once, the last few.
	if (Result.Outcome == EStepOutcome::Failed || Result.Outcome == EStepOutcome::Interrupted)
	{
		std::vector<std::string> Shown;
		for (const std::string& Reason : Output.GetFailuresSince(FailuresAtStepStart))
		{
			if (std::find(Shown.begin(), Shown.end(), Reason) == Shown.end())
			{
				Shown.push_back(Reason);
			}
		}
		constexpr size_t MaxReasons = 3;
		// With five distinct reasons the index starts at 2 and the last three are printed. The
		// size is compared first because subtracting from a smaller unsigned value would wrap
		// round.
		for (size_t Index = Shown.size() > MaxReasons ? Shown.size() - MaxReasons : 0; Index < Shown.size(); ++Index)
		{
			Output.Print("            why: " + Shown[Index]);
		}
	}

	// The true here is not the local bRan: blocked steps carry it too. Count relies on this to
	// include them, while steps passed over after a stop carry false.
	Steps.push_back({Name, Result.Outcome, true});
	return static_cast<FStepHandle>(Steps.size() - 1);
}

// Ticks the engine until the condition holds, which is what lets requests progress and delegates
// fire. TimedOut also covers a stop, so callers handle both the same way and RunStep tells them
// apart.
FStepRunner::EWait FStepRunner::Wait(const std::function<bool()>& Condition, double BudgetSeconds)
{
	// After a refusal as not implemented, a little more time for the condition, then give up.
	constexpr double RefusalGraceSeconds = 2.0;
	const double Start = FPlatformTime::Seconds();
	// The three parts add up, with negative budgets counted as zero: a timeout of 30 s, a retry
	// budget of 10 s and no extra budget give 40 s from the start.
	double Deadline = Start + Settings.StepTimeoutSeconds + std::max(0.0, Settings.RequestRetryBudgetSeconds) + std::max(0.0, BudgetSeconds);
	bool bRefusalSeen = false;
	// The condition is tested before the deadline and the stop, so an answer that is already there
	// returns Done without a tick.
	while (!Condition())
	{
		const double Now = FPlatformTime::Seconds();
		if (Now >= Deadline || IsStopped())
		{
			return EWait::TimedOut;
		}
		// Compared with the count from the start of the step, not of this wait. If an earlier
		// request in the same step was refused, this wait is shortened from its first round.
		if (!bRefusalSeen && Output.GetNotImplementedCount() > NotImplementedAtStepStart)
		{
			bRefusalSeen = true;
			// Can only bring the deadline forward: with 40 s allowed, a refusal at 1 s ends the
			// wait at 3 s, while one at 39.5 s leaves it at 40 s. The flag keeps later rounds from
			// moving it again.
			Deadline = std::min(Deadline, Now + RefusalGraceSeconds);
		}
		Loop.Tick();
		// Two milliseconds between ticks keep the loop from using a whole processor core while it
		// waits.
		FPlatformProcess::Sleep(0.002f);
	}
	return EWait::Done;
}

// Lets the engine run for a while without a condition to meet. It returns early on a stop, so the
// caller cannot count on the full time having passed.
void FStepRunner::Settle(double Seconds)
{
	const double Deadline = FPlatformTime::Seconds() + Seconds;
	while (FPlatformTime::Seconds() < Deadline && !IsStopped())
	{
		Loop.Tick();
		FPlatformProcess::Sleep(0.002f);
	}
}

// Adds the latest "not implemented" message if one was logged during this step, since that usually
// explains a missing answer better than the bare detail.
FStepResult FStepRunner::FailWithReason(const std::string& Detail) const
{
	if (Output.GetNotImplementedCount() > NotImplementedAtStepStart)
	{
		return FStepResult::Fail(Detail + ": " + Output.GetLastNotImplemented());
	}
	return FStepResult::Fail(Detail);
}

// Looks through the plug-in failures of this step for one containing the needle. With no match it
// falls back to the version that looks for a "not implemented" message.
FStepResult FStepRunner::FailWithReason(const std::string& Detail, const std::string& Needle) const
{
	const std::vector<std::string> Failures = Output.GetPluginFailuresSince(PluginFailuresAtStepStart);
	// Walks backwards, so the newest matching line is the one reported.
	for (auto It = Failures.rbegin(); It != Failures.rend(); ++It)
	{
		if (It->find(Needle) != std::string::npos)
		{
			// Without the plug-in's log prefix.
			constexpr std::string_view Prefix = "KOVO: ";
			// rfind with position 0 tests only the very start of the text, so the prefix is cut
			// there and nowhere else. The view points into Failures and is copied into a string
			// before that list goes away.
			const std::string_view Reason = std::string_view(*It).substr(It->rfind(Prefix, 0) == 0 ? Prefix.size() : 0);
			return FStepResult::Fail(Detail + ": " + std::string(Reason));
		}
	}
	return FailWithReason(Detail);
}

// Searches from the first failure of the run, unlike FailWithReason, for problems logged before
// the current step began. Returns the newest match, or an empty string.
std::string FStepRunner::FindRecentFailure(const std::string& Needle) const
{
	const std::vector<std::string> Failures = Output.GetFailuresSince(0);
	for (auto It = Failures.rbegin(); It != Failures.rend(); ++It)
	{
		if (It->find(Needle) != std::string::npos)
		{
			return *It;
		}
	}
	return std::string();
}

// Steps that a stop kept from running are left out, although their outcome is Interrupted.
// Counting Interrupted therefore gives only the steps that were cut short while running.
int32 FStepRunner::Count(EStepOutcome Outcome) const
{
	int32 Total = 0;
	for (const FStepRecord& Step : Steps)
	{
		Total += Step.Outcome == Outcome && Step.bRan ? 1 : 0;
	}
	return Total;
}

void FStepRunner::PrintSummary() const
{
	if (IsStopped())
	{
		// Counted apart from the outcomes, so that the figures in the line below add up to the
		// total number of steps.
		const int32 NotRun = static_cast<int32>(std::count_if(Steps.begin(), Steps.end(), [](const FStepRecord& Step) { return !Step.bRan; }));
		Output.Print(Printf("Scenario of %zu steps, stopped by %s: %d ok, %d FAILED, %d INTERRUPTED, %d skipped after a failure, "
							"%d not run (%.1f s)",
			Steps.size(), GetStopReason().c_str(), Count(EStepOutcome::Passed), Count(EStepOutcome::Failed), Count(EStepOutcome::Interrupted),
			Count(EStepOutcome::Blocked), NotRun, FPlatformTime::Seconds() - ScenarioStart));
		return;
	}
	Output.Print(Printf("Scenario of %zu steps: %d ok, %d FAILED, %d skipped after a failure (%.1f s)",
		Steps.size(), Count(EStepOutcome::Passed), Count(EStepOutcome::Failed), Count(EStepOutcome::Blocked), FPlatformTime::Seconds() - ScenarioStart));
}

// Returns 0 when no step failed or was blocked, 1 otherwise, and 128 plus a signal number after a
// stop. The scenario lives on this stack frame, so its instance records still exist while the
// shut-down step unloads the modules.
int32 RunDemoScenario(FHostOutput& Output, FEngineLoop& Loop, const FDemoSettings& Settings)
{
	FDemoScenario Scenario(Output, Loop, Settings);
	return Scenario.Run();
}
