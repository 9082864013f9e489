// The simulated voice service behind the SDK's C interface, and what tests use to script it.
//
// Default behaviour: every request succeeds; connector_create, account_anonymous_login and
// sessiongroup_add_session fail only when configured to; a session joined is followed by the
// events of the logged-in user joining (added, media connected, updated with audio), a
// session removed by the events of the user leaving (removed, media disconnected with status
// 0 and call statistics). The device lists hold a real device with a name whose bytes are
// above 127 and one entry of a device type other than 0.
//
// Everything here is thread-safe. Injected events and answers are queued behind the requests
// issued so far, so they reach the application in the order a real service would send them.
#pragma once

#include "VoiceSdk.h"

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace VoiceSdkSim
{
struct FDevice
{
	std::string Id;
	std::string Name;
	int Type = 0;
};

struct FIssuedRequest
{
	vx_request_type Kind = req_none;
	std::string KindName;
	// Every field by name, numbers in decimal; a null text is absent. "cookie" is the common
	// part's handle.
	std::map<std::string, std::string> Fields;
	// Issued through vx_issue_request3 (with a count) rather than vx_issue_request.
	bool bWithCount = false;

	bool Has(const std::string& Name) const { return Fields.count(Name) != 0; }
	std::string Field(const std::string& Name) const
	{
		auto It = Fields.find(Name);
		return It == Fields.end() ? std::string() : It->second;
	}
};

VOICESDK_API const char* RequestKindName(vx_request_type Kind);

// Back to the default script and empty bookkeeping. Only while the SDK is not initialised.
VOICESDK_API void Reset();

// ---- the script
VOICESDK_API void SetCaptureDevices(const std::vector<FDevice>& Devices, const FDevice& Current);
VOICESDK_API void SetRenderDevices(const std::vector<FDevice>& Devices, const FDevice& Current);
// A device-list answer of that kind carries this status (and return code 1); 0 restores it.
VOICESDK_API void SetDeviceListStatus(vx_request_type Kind, int Status);
// connector_create for this server address fails with the status.
VOICESDK_API void SetUnreachableServer(const std::string& Server, int Status);
// Returns 0 to accept a login, or the status to refuse it with.
VOICESDK_API void SetCredentialValidator(std::function<int(const std::string& Account, const std::string& Credentials)> Validator);
// sessiongroup_add_session of this URI fails with the status.
VOICESDK_API void SetRefusedChannel(const std::string& Uri, int Status);
// The next request of the kind is answered with the return code (1 unless given) and the status.
VOICESDK_API void FailNext(vx_request_type Kind, int Status, int ReturnCode = 1);
// The next request of the kind is answered only on ReleaseHeld (its events wait with it).
VOICESDK_API void HoldNext(vx_request_type Kind);
VOICESDK_API void ReleaseHeld();
// The next request of the kind is never answered.
VOICESDK_API void DropNext(vx_request_type Kind);
// As a real service does, a request that names a connector, account, session group or session
// the service does not know (never made, failed, or ended) is refused with VX_E_NO_EXIST and
// recorded as a fault. On by default; Reset turns it back on.
VOICESDK_API void SetHandleChecks(bool bOn);

// ---- injected events and answers
VOICESDK_API void AddParticipant(const std::string& SessionHandle, const std::string& Uri, bool bCurrentUser = false);
VOICESDK_API void RemoveParticipant(const std::string& SessionHandle, const std::string& Uri, int Reason, bool bCurrentUser = false);
VOICESDK_API void UpdateParticipant(const std::string& SessionHandle, const std::string& Uri, unsigned int ActiveMedia,
	bool bSpeaking, double Energy, bool bMutedForAll = false, bool bCurrentUser = false);
// The service ends the session: media state 1 with the status (and call statistics).
VOICESDK_API void EndSession(const std::string& SessionHandle, int Status, bool bWithStats = true);
VOICESDK_API void MediaState(const std::string& SessionHandle, int State, int Status, const vx_call_stats_t* Stats);
VOICESDK_API void TextState(const std::string& SessionHandle, int State);
VOICESDK_API void DevicesChanged(int State);
VOICESDK_API void PlaybackUpdated(const std::string& SessionGroupHandle, int State);
VOICESDK_API void UnknownEvent(int Type);
// A response of an unknown type number, echoing a request that the application never made.
VOICESDK_API void UnknownResponse(int Type, int ReturnCode = 0);
// Calls the log callback from the worker thread.
VOICESDK_API void EmitLog(int Level, const std::string& Source, const std::string& Message);

// ---- bookkeeping
VOICESDK_API std::vector<FIssuedRequest> Requests();
VOICESDK_API std::vector<FIssuedRequest> RequestsOfKind(vx_request_type Kind);
VOICESDK_API void ClearRequests();
// The refused requests' faults, in order ("account_anonymous_login: connector C1 is not live
// (live: C2)"); emptied by Reset.
VOICESDK_API std::vector<std::string> HandleFaults();
VOICESDK_API void ClearHandleFaults();
// Requests issued and not yet answered (held and dropped ones included).
VOICESDK_API int Outstanding();
// vx_strdup copies not yet freed, frees of a text that was not live, messages not destroyed.
VOICESDK_API int LiveStrings();
VOICESDK_API int BadFrees();
VOICESDK_API int LiveMessages();
// Blocks until the worker has answered every request and event queued so far (held and
// dropped ones excepted) and its callbacks have returned; false after the timeout.
VOICESDK_API bool WaitIdle(double TimeoutSeconds = 10.0);
VOICESDK_API bool IsInitialized();
VOICESDK_API std::thread::id WorkerThread();
VOICESDK_API std::vector<std::thread::id> NotificationThreads();
VOICESDK_API std::vector<std::thread::id> LogThreads();
// The account name of a session's login and the session's URI, as the service knows them.
VOICESDK_API std::string SessionUri(const std::string& SessionHandle);
VOICESDK_API std::string SessionAccount(const std::string& SessionHandle);
VOICESDK_API std::string SessionGroupOf(const std::string& SessionHandle);
} // namespace VoiceSdkSim
