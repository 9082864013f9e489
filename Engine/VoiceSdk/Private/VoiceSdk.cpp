// The simulated voice SDK: one worker thread answers each request with one response plus the
// events the scripted service sends, queues them and notifies the application.
#include "VoiceSdk.h"
#include "VoiceSdkSimulation.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <type_traits>
#include <unordered_set>

namespace
{
using namespace VoiceSdkSim;

// One item of the worker's queue. Requests and injected jobs share the queue, so a job injected
// after a request runs once that request has been worked through.
struct FPending
{
	// A request to answer, or an injected job (Request is null then).
	vx_req_base_t* Request = nullptr;
	// Runs on the worker thread with the lock free, so a job may take the lock itself.
	std::function<void()> Job;
};

// What is remembered of a session. The entry outlives the session's live handle, so the events
// that report the end can still name its group and domain.
struct FSessionInfo
{
	std::string Group;
	std::string Uri;
};

// Everything the application's threads and the worker share. Mutex guards it, except that the
// worker reads Config without the lock: Config is written before the thread starts and cleared
// after it is joined.
struct FState
{
	// Not recursive. TrackedDup, TrackedFree, NewMessage and all that call them lock it
	// themselves, so calling one of them with it held would deadlock.
	std::mutex Mutex;
	// Wakes the worker, for a new Inbox item or for bStopping.
	std::condition_variable WorkCv;
	// Signalled whenever the worker comes back for its next item, and at shutdown; WaitIdle sleeps
	// on it.
	std::condition_variable IdleCv;
	bool bInitialized = false;
	bool bStopping = false;
	// True from taking an item until the worker returns for the next one. An empty Inbox alone
	// does not mean that the last item is finished.
	bool bBusy = false;
	std::thread Worker;
	// Kept apart from Worker because vx_uninitialize moves the thread object away; the id of the
	// last worker stays readable after shutdown.
	std::thread::id WorkerId;
	vx_sdk_config_t Config{};

	std::deque<FPending> Inbox;
	// Messages the application has yet to fetch. The SDK owns them until vx_get_message hands them
	// out.
	std::deque<vx_message_base_t*> Outbox;
	// Answers and their events kept back by HoldNext until ReleaseHeld; their requests still count
	// as outstanding.
	std::vector<vx_message_base_t*> Held;

	// Script.
	std::vector<FDevice> CaptureDevices, RenderDevices;
	// An empty Id stands for no current device: the answer then carries a null current_device.
	FDevice CurrentCapture, CurrentRender;
	int CaptureListStatus = 0, RenderListStatus = 0;
	// Server address to failure status; an entry of 0 has the same effect as no entry.
	std::map<std::string, int> UnreachableServers;
	// Takes the account name and the credentials; 0 accepts the login, another value becomes the
	// status of the failed answer.
	std::function<int(const std::string&, const std::string&)> Validator;
	std::map<std::string, int> RefusedChannels;
	std::map<int, std::deque<std::pair<int, int>>> FailNextStatus; // kind -> (status, return code)
	// Multisets, so one kind can be entered several times; each matching request uses up one
	// entry.
	std::multiset<int> HoldNextKinds, DropNextKinds;

	// What the service knows.
	std::map<std::string, std::string> AccountNames;   // account handle -> name
	// Like AccountNames and Sessions, kept until vx_uninitialize even when the handle itself has
	// ended. LiveGroups is the map that says whether the group may still be named.
	std::map<std::string, std::string> GroupAccounts;  // session-group handle -> account handle
	std::map<std::string, FSessionInfo> Sessions;      // session handle -> group and URI

	// The handles a request may name, as a real service knows them: each lives from the answer
	// that made it until the answer or event that ends it (or that ends its owner).
	bool bHandleChecks = true;
	std::set<std::string> LiveConnectors;
	std::map<std::string, std::string> LiveAccounts; // account handle -> connector handle
	std::map<std::string, std::string> LiveGroups;   // session-group handle -> account handle
	std::map<std::string, std::string> LiveSessions; // session handle -> session-group handle
	// One text for each request refused because of its handle, in the order they were answered.
	std::vector<std::string> HandleFaults;

	// Bookkeeping.
	std::vector<FIssuedRequest> Issued;
	// Requests issued and not yet answered. Held requests count until they are released, dropped
	// ones until shutdown.
	int OutstandingCount = 0;
	// Addresses handed out by TrackedDup and not yet freed, both the application's strings and
	// those inside messages.
	std::unordered_set<void*> LiveStrings;
	// Counts frees of unknown strings and destroys of unknown messages together.
	int BadFrees = 0;
	std::unordered_set<void*> LiveMessages;
	// One entry for each callback made, so a thread id appears as often as it was used.
	std::vector<std::thread::id> NotificationThreads, LogThreads;
};

// Built on first use, which lets the static GInitScript call it during start-up whatever the order
// of initialisation.
FState& State()
{
	static FState* S = new FState(); // never destroyed: callbacks may run during exit
	return *S;
}

// Restores the script alone; queues, live handles and counters are left as they are. Reset calls
// it with the lock held.
void SetDefaultScript(FState& S)
{
	// The second name is split after the hex escape because the f that follows is itself a hex
	// digit and would be read as part of the escape. The lone byte 0xF3 makes the name invalid as
	// UTF-8, so a reader of device names meets that case by default.
	S.CaptureDevices = {{"capture-headset", "Headset Microphone", 0},
		{"capture-usb", "Micr\xF3"
						"fono USB",
			0},
		{"capture-virtual", "Virtual Capture", 1}};
	S.CurrentCapture = S.CaptureDevices[0];
	S.RenderDevices = {{"render-speakers", "Speakers", 0}, {"render-headset", "Headset Earphone", 0},
		{"render-comms", "Communications Output", 2}};
	S.CurrentRender = S.RenderDevices[0];
	S.CaptureListStatus = S.RenderListStatus = 0;
	S.UnreachableServers.clear();
	S.Validator = nullptr;
	S.RefusedChannels.clear();
	S.FailNextStatus.clear();
	S.HoldNextKinds.clear();
	S.DropNextKinds.clear();
	S.bHandleChecks = true;
}

// Puts the default script in place during static initialisation, so the SDK has devices to list
// even if Reset is not called first.
struct FInitScript
{
	FInitScript() { SetDefaultScript(State()); }
} GInitScript;

// ---- allocation, with accounting (callers hold no lock)

char* TrackedDup(const char* Text)
{
	if (Text == nullptr)
	{
		return nullptr;
	}
	const size_t Len = std::strlen(Text);
	char* Copy = static_cast<char*>(std::malloc(Len + 1));
	if (Copy == nullptr)
	{
		return nullptr;
	}
	// The length plus one takes the terminator along: "abc" copies 4 bytes.
	std::memcpy(Copy, Text, Len + 1);
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().LiveStrings.insert(Copy);
	return Copy;
}

// Frees a string only if TrackedDup handed it out and it is still live. Any other pointer, such as
// one already freed, is counted in BadFrees and left alone, so a mistake shows up as a number
// instead of a damaged heap.
void TrackedFree(char* Text)
{
	if (Text == nullptr)
	{
		return;
	}
	{
		// The address leaves the set before the memory is freed. In the other order another thread
		// could be given the same address by malloc and register it, and this erase would then
		// remove the new string's entry.
		std::lock_guard<std::mutex> Lock(State().Mutex);
		if (State().LiveStrings.erase(Text) == 0)
		{
			++State().BadFrees;
			return;
		}
	}
	std::free(Text);
}

// Zeroed memory, so texts start as null and numbers as 0. No constructor runs, which limits T to
// plain C records; they are released with std::free.
template <typename T>
T* NewRecord()
{
	return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Makes a record that vx_destroy_message will accept, by entering its address in LiveMessages. T
// has to begin with its vx_message_base_t, since the type is written through a cast of the
// record's address.
template <typename T>
T* NewMessage(vx_message_type Type)
{
	T* Record = NewRecord<T>();
	if (Record != nullptr)
	{
		reinterpret_cast<vx_message_base_t*>(Record)->type = Type;
		std::lock_guard<std::mutex> Lock(State().Mutex);
		State().LiveMessages.insert(Record);
	}
	return Record;
}

// Building a std::string from null is undefined, so null becomes empty here. A missing handle and
// an empty one are therefore the same key in the maps.
std::string Str(const char* Text) { return Text ? std::string(Text) : std::string(); }

// Every text field of a request, by name, with the numbers beside them.
struct FFieldList
{
	// These point at the fields inside the request and are no copies, which is how FreeRequest can
	// clear them. They are good only while the request lives.
	std::vector<std::pair<const char*, char**>> Texts;
	std::vector<std::pair<const char*, int*>> Numbers;
};

// The one table of what each request kind holds. FreeRequest frees exactly the texts listed here
// and Describe records exactly these fields, so a text field left out would leak and be missing
// from the records.
FFieldList FieldsOf(vx_req_base_t* R)
{
	FFieldList F;
	F.Texts.push_back({"cookie", &R->cookie});
	switch (R->type)
	{
	case req_connector_create:
	{
		auto* Q = reinterpret_cast<vx_req_connector_create_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"server_address", &Q->server_address}, {"application_name", &Q->application_name},
										  {"connector_handle", &Q->connector_handle}});
		F.Numbers.push_back({"log_level", &Q->log_level});
		break;
	}
	case req_connector_initiate_shutdown:
		F.Texts.push_back({"connector_handle", &reinterpret_cast<vx_req_connector_initiate_shutdown_t*>(R)->connector_handle});
		break;
	// Both volume kinds are read through the microphone's structure, which relies on the two
	// having the same layout. The mute pair below does the same.
	case req_connector_set_local_mic_volume:
	case req_connector_set_local_speaker_volume:
		F.Numbers.push_back({"volume", &reinterpret_cast<vx_req_connector_set_local_mic_volume_t*>(R)->volume});
		break;
	case req_connector_mute_local_mic:
	case req_connector_mute_local_speaker:
		F.Numbers.push_back({"mute", &reinterpret_cast<vx_req_connector_mute_local_mic_t*>(R)->mute});
		break;
	case req_aux_set_capture_device:
		F.Texts.push_back({"capture_device_id", &reinterpret_cast<vx_req_aux_set_capture_device_t*>(R)->capture_device_id});
		break;
	case req_aux_set_render_device:
		F.Texts.push_back({"render_device_id", &reinterpret_cast<vx_req_aux_set_render_device_t*>(R)->render_device_id});
		break;
	case req_account_anonymous_login:
	{
		auto* Q = reinterpret_cast<vx_req_account_anonymous_login_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"connector_handle", &Q->connector_handle}, {"account_handle", &Q->account_handle},
										  {"account_name", &Q->account_name}, {"display_name", &Q->display_name},
										  {"credentials", &Q->credentials}});
		F.Numbers.insert(F.Numbers.end(), {{"participant_update_frequency", &Q->participant_update_frequency},
											  {"enable_presence", &Q->enable_presence}, {"enable_text", &Q->enable_text}});
		break;
	}
	case req_account_logout:
		F.Texts.push_back({"account_handle", &reinterpret_cast<vx_req_account_logout_t*>(R)->account_handle});
		break;
	case req_sessiongroup_create:
	{
		auto* Q = reinterpret_cast<vx_req_sessiongroup_create_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"account_handle", &Q->account_handle}, {"sessiongroup_handle", &Q->sessiongroup_handle}});
		break;
	}
	case req_sessiongroup_add_session:
	{
		auto* Q = reinterpret_cast<vx_req_sessiongroup_add_session_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"sessiongroup_handle", &Q->sessiongroup_handle}, {"uri", &Q->uri},
										  {"session_handle", &Q->session_handle}, {"access_token", &Q->access_token}});
		F.Numbers.insert(F.Numbers.end(), {{"connect_audio", &Q->connect_audio}, {"connect_text", &Q->connect_text}});
		break;
	}
	case req_sessiongroup_remove_session:
	{
		auto* Q = reinterpret_cast<vx_req_sessiongroup_remove_session_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"session_handle", &Q->session_handle}, {"sessiongroup_handle", &Q->sessiongroup_handle}});
		break;
	}
	case req_sessiongroup_set_tx_all_sessions:
		F.Texts.push_back({"sessiongroup_handle", &reinterpret_cast<vx_req_sessiongroup_set_tx_all_sessions_t*>(R)->sessiongroup_handle});
		break;
	// Four kinds read through one structure; session_handle has to sit at the same place in all of
	// them.
	case req_session_media_connect:
	case req_session_media_disconnect:
	case req_session_text_connect:
	case req_session_text_disconnect:
		F.Texts.push_back({"session_handle", &reinterpret_cast<vx_req_session_media_connect_t*>(R)->session_handle});
		break;
	case req_session_set_participant_mute_for_me:
	{
		auto* Q = reinterpret_cast<vx_req_session_set_participant_mute_for_me_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"session_handle", &Q->session_handle}, {"participant_uri", &Q->participant_uri}});
		F.Numbers.push_back({"mute", &Q->mute});
		break;
	}
	case req_sessiongroup_set_tx_session:
	{
		auto* Q = reinterpret_cast<vx_req_sessiongroup_set_tx_session_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"sessiongroup_handle", &Q->sessiongroup_handle}, {"session_handle", &Q->session_handle}});
		break;
	}
	case req_sessiongroup_set_tx_no_session:
		F.Texts.push_back({"sessiongroup_handle", &reinterpret_cast<vx_req_sessiongroup_set_tx_no_session_t*>(R)->sessiongroup_handle});
		break;
	case req_session_set_local_speaker_volume:
	{
		auto* Q = reinterpret_cast<vx_req_session_set_local_speaker_volume_t*>(R);
		F.Texts.push_back({"session_handle", &Q->session_handle});
		F.Numbers.push_back({"volume", &Q->volume});
		break;
	}
	case req_session_set_participant_volume_for_me:
	{
		auto* Q = reinterpret_cast<vx_req_session_set_participant_volume_for_me_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"session_handle", &Q->session_handle}, {"participant_uri", &Q->participant_uri}});
		F.Numbers.push_back({"volume", &Q->volume});
		break;
	}
	case req_session_set_participant_mute_for_all:
	{
		auto* Q = reinterpret_cast<vx_req_session_set_participant_mute_for_all_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"session_handle", &Q->session_handle}, {"participant_uri", &Q->participant_uri}});
		F.Numbers.push_back({"mute", &Q->mute});
		break;
	}
	case req_channel_kick:
	{
		auto* Q = reinterpret_cast<vx_req_channel_kick_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"account_handle", &Q->account_handle}, {"channel_uri", &Q->channel_uri},
										  {"participant_uri", &Q->participant_uri}});
		break;
	}
	case req_sessiongroup_play_file:
	{
		auto* Q = reinterpret_cast<vx_req_sessiongroup_play_file_t*>(R);
		F.Texts.insert(F.Texts.end(), {{"sessiongroup_handle", &Q->sessiongroup_handle}, {"file_name", &Q->file_name}});
		break;
	}
	case req_account_control_communications:
		F.Texts.push_back({"account_handle", &reinterpret_cast<vx_req_account_control_communications_t*>(R)->account_handle});
		break;
	// Kinds without a case, such as the two device list requests, list the cookie alone.
	default:
		break;
	}
	return F;
}

// Frees a request with its texts. Each text goes through TrackedFree, so it must have come from
// vx_strdup and the caller must not hold the lock. Null is accepted, which vx_uninitialize needs
// for queued jobs.
void FreeRequest(vx_req_base_t* R)
{
	if (R == nullptr)
	{
		return;
	}
	for (auto& [Name, Ptr] : FieldsOf(R).Texts)
	{
		TrackedFree(*Ptr);
		*Ptr = nullptr;
	}
	// Last, because the pointers in the field list lead into this record.
	std::free(R);
}

// Copies a request's fields into strings, so that the record survives the request. It takes no
// lock, which lets Issue call it while holding the mutex.
FIssuedRequest Describe(vx_req_base_t* R, bool bWithCount)
{
	FIssuedRequest D;
	D.Kind = static_cast<vx_request_type>(R->type);
	D.KindName = RequestKindName(static_cast<vx_request_type>(R->type));
	D.bWithCount = bWithCount;
	FFieldList F = FieldsOf(R);
	for (auto& [Name, Ptr] : F.Texts)
	{
		// A null text gets no entry at all, so a test can tell a field that was not set from one
		// set to an empty text. Numbers are entered even when 0.
		if (*Ptr != nullptr)
		{
			D.Fields[Name] = *Ptr;
		}
	}
	for (auto& [Name, Ptr] : F.Numbers)
	{
		D.Fields[Name] = std::to_string(*Ptr);
	}
	return D;
}

void FreeDevice(vx_device_t* D)
{
	if (D != nullptr)
	{
		TrackedFree(D->device_id);
		TrackedFree(D->display_name);
		std::free(D);
	}
}

// Frees a message and all it owns, going by its type; the record must have been allocated with the
// structure that type is cast to here. vx_destroy_message calls it after taking the message out of
// LiveMessages, with the lock released.
void FreeMessage(vx_message_base_t* M)
{
	if (M->type == msg_response)
	{
		auto* R = reinterpret_cast<vx_resp_base_t*>(M);
		// NewResponse allocates both device lists as the capture structure, so one cast serves
		// both.
		if (R->type == resp_aux_get_capture_devices || R->type == resp_aux_get_render_devices)
		{
			auto* L = reinterpret_cast<vx_resp_aux_get_capture_devices_t*>(M);
			// A failed listing has count 0 and null pointers: the loop does not run, and std::free
			// and FreeDevice both accept null.
			for (int I = 0; I < L->count; ++I)
			{
				FreeDevice(L->devices[I]);
			}
			std::free(L->devices);
			FreeDevice(L->current_device);
		}
		else if (R->type == resp_sessiongroup_create)
		{
			TrackedFree(reinterpret_cast<vx_resp_sessiongroup_create_t*>(M)->sessiongroup_handle);
		}
		// A response owns the request it answers. Destroying the response ends the request too, so
		// the application must be done with both.
		FreeRequest(R->request);
	}
	else
	{
		auto* E = reinterpret_cast<vx_evt_base_t*>(M);
		switch (E->type)
		{
		case evt_media_stream_updated:
		{
			auto* V = reinterpret_cast<vx_evt_media_stream_updated_t*>(M);
			TrackedFree(V->sessiongroup_handle);
			TrackedFree(V->session_handle);
			std::free(V->call_stats);
			break;
		}
		case evt_text_stream_updated:
		{
			auto* V = reinterpret_cast<vx_evt_text_stream_updated_t*>(M);
			TrackedFree(V->sessiongroup_handle);
			TrackedFree(V->session_handle);
			break;
		}
		case evt_participant_added:
		case evt_participant_removed:
		case evt_participant_updated:
		{
			// The three share their leading text fields.
			auto* V = reinterpret_cast<vx_evt_participant_added_t*>(M);
			TrackedFree(V->sessiongroup_handle);
			TrackedFree(V->session_handle);
			TrackedFree(V->participant_uri);
			break;
		}
		case evt_sessiongroup_playback_updated:
			TrackedFree(reinterpret_cast<vx_evt_sessiongroup_playback_updated_t*>(M)->sessiongroup_handle);
			break;
		// An event kind without a case has only its own record freed; a new event that carries
		// texts needs a case above.
		default:
			break;
		}
	}
	std::free(M);
}

// ---- the worker

void CallLog(FState& S, int Level, const char* Source, const char* Message)
{
	// A message passes when its level is at most the configured one. With initial_log_level 1 the
	// failure lines (level 1) get through and "connector created" (level 2) does not; with the
	// default of 0 neither does.
	if (S.Config.pf_logging_callback == nullptr || Level > S.Config.initial_log_level)
	{
		return;
	}
	{
		// The lock ends with this block, before the callback, so that a callback may call back
		// into the SDK.
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.LogThreads.push_back(std::this_thread::get_id());
	}
	S.Config.pf_logging_callback(S.Config.callback_handle, Level, Source, Message);
}

std::string DomainOf(const std::string& Uri)
{
	const size_t At = Uri.rfind('@');
	return At == std::string::npos ? std::string() : Uri.substr(At + 1);
}

// Makes the answer record for a request and hands the request over to it. The record is zeroed, so
// it reports success until Answer says otherwise.
vx_resp_base_t* NewResponse(vx_req_base_t* Request)
{
	vx_response_type Type = resp_none;
	switch (Request->type)
	{
	case req_connector_create: Type = resp_connector_create; break;
	case req_connector_initiate_shutdown: Type = resp_connector_initiate_shutdown; break;
	case req_connector_set_local_mic_volume: Type = resp_connector_set_local_mic_volume; break;
	case req_connector_set_local_speaker_volume: Type = resp_connector_set_local_speaker_volume; break;
	case req_connector_mute_local_mic: Type = resp_connector_mute_local_mic; break;
	case req_connector_mute_local_speaker: Type = resp_connector_mute_local_speaker; break;
	case req_aux_get_capture_devices: Type = resp_aux_get_capture_devices; break;
	case req_aux_get_render_devices: Type = resp_aux_get_render_devices; break;
	case req_aux_set_capture_device: Type = resp_aux_set_capture_device; break;
	case req_aux_set_render_device: Type = resp_aux_set_render_device; break;
	case req_account_anonymous_login: Type = resp_account_anonymous_login; break;
	case req_account_logout: Type = resp_account_logout; break;
	case req_sessiongroup_create: Type = resp_sessiongroup_create; break;
	case req_sessiongroup_add_session: Type = resp_sessiongroup_add_session; break;
	case req_sessiongroup_remove_session: Type = resp_sessiongroup_remove_session; break;
	case req_sessiongroup_set_tx_all_sessions: Type = resp_sessiongroup_set_tx_all_sessions; break;
	case req_session_media_connect: Type = resp_session_media_connect; break;
	case req_session_media_disconnect: Type = resp_session_media_disconnect; break;
	case req_session_text_connect: Type = resp_session_text_connect; break;
	case req_session_text_disconnect: Type = resp_session_text_disconnect; break;
	case req_session_set_participant_mute_for_me: Type = resp_session_set_participant_mute_for_me; break;
	case req_sessiongroup_set_tx_session: Type = resp_sessiongroup_set_tx_session; break;
	case req_sessiongroup_set_tx_no_session: Type = resp_sessiongroup_set_tx_no_session; break;
	case req_session_set_local_speaker_volume: Type = resp_session_set_local_speaker_volume; break;
	case req_session_set_participant_volume_for_me: Type = resp_session_set_participant_volume_for_me; break;
	case req_session_set_participant_mute_for_all: Type = resp_session_set_participant_mute_for_all; break;
	case req_channel_kick: Type = resp_channel_kick; break;
	case req_sessiongroup_play_file: Type = resp_sessiongroup_play_file; break;
	case req_account_control_communications: Type = resp_account_control_communications; break;
	default: break;
	}
	vx_resp_base_t* R = nullptr;
	// The allocated structure has to match the type, because Answer and FreeMessage cast by type
	// and would read past a smaller record.
	if (Type == resp_aux_get_capture_devices || Type == resp_aux_get_render_devices)
	{
		R = &NewMessage<vx_resp_aux_get_capture_devices_t>(msg_response)->base;
	}
	else if (Type == resp_sessiongroup_create)
	{
		R = &NewMessage<vx_resp_sessiongroup_create_t>(msg_response)->base;
	}
	else
	{
		R = NewMessage<vx_resp_base_t>(msg_response);
	}
	R->type = Type;
	R->request = Request;
	return R;
}

// The texts are copied, so a device in a delivered answer is unaffected when the script changes
// its lists.
vx_device_t* NewDevice(const FDevice& D)
{
	auto* Out = NewRecord<vx_device_t>();
	Out->device_id = TrackedDup(D.Id.c_str());
	Out->display_name = TrackedDup(D.Name.c_str());
	Out->device_type = D.Type;
	return Out;
}

// Starts an event that names a session. Both handles are copied, and an unknown group becomes an
// empty text, not null. It locks the mutex through NewMessage and TrackedDup, so callers must have
// let go of it.
template <typename T>
T* NewSessionEvent(vx_event_type Type, const std::string& Group, const std::string& Session)
{
	T* E = NewMessage<T>(msg_event);
	E->base.type = Type;
	E->sessiongroup_handle = TrackedDup(Group.c_str());
	E->session_handle = TrackedDup(Session.c_str());
	return E;
}

// Answers for ended sessions as well, since Sessions keeps them; a session that was not added
// gives an empty string. The caller holds the lock.
std::string GroupOfLocked(FState& S, const std::string& Session)
{
	auto It = S.Sessions.find(Session);
	return It == S.Sessions.end() ? std::string() : It->second.Group;
}

std::string SelfUriLocked(FState& S, const std::string& Session)
{
	auto It = S.Sessions.find(Session);
	if (It == S.Sessions.end())
	{
		return std::string();
	}
	auto G = S.GroupAccounts.find(It->second.Group);
	std::string Account = G == S.GroupAccounts.end() ? std::string() : S.AccountNames[G->second];
	return "sip:." + Account + ".@" + DomainOf(It->second.Uri);
}

// Makes an event about one participant without queueing it, so the caller can fill in further
// fields before Deliver. Any type other than added and removed produces an update. Each kind is
// allocated as its own structure because only the leading fields are shared.
vx_message_base_t* ParticipantEvent(FState& S, vx_event_type Type, const std::string& Session, const std::string& Uri, bool bCurrent)
{
	std::string Group;
	{
		// Locked for the lookup alone; NewSessionEvent below takes the same mutex.
		std::lock_guard<std::mutex> Lock(S.Mutex);
		Group = GroupOfLocked(S, Session);
	}
	if (Type == evt_participant_added)
	{
		auto* E = NewSessionEvent<vx_evt_participant_added_t>(Type, Group, Session);
		E->participant_uri = TrackedDup(Uri.c_str());
		E->is_current_user = bCurrent ? 1 : 0;
		return &E->base.message;
	}
	if (Type == evt_participant_removed)
	{
		auto* E = NewSessionEvent<vx_evt_participant_removed_t>(Type, Group, Session);
		E->participant_uri = TrackedDup(Uri.c_str());
		E->is_current_user = bCurrent ? 1 : 0;
		return &E->base.message;
	}
	auto* E = NewSessionEvent<vx_evt_participant_updated_t>(Type, Group, Session);
	E->participant_uri = TrackedDup(Uri.c_str());
	E->is_current_user = bCurrent ? 1 : 0;
	return &E->base.message;
}

// Makes a media event. The statistics are copied into a record the event owns; a null Stats leaves
// call_stats null.
vx_message_base_t* MediaEvent(FState& S, const std::string& Session, int StateValue, int Status, const vx_call_stats_t* Stats)
{
	std::string Group;
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		Group = GroupOfLocked(S, Session);
	}
	auto* E = NewSessionEvent<vx_evt_media_stream_updated_t>(evt_media_stream_updated, Group, Session);
	E->state = StateValue;
	E->status_code = Status;
	if (Stats != nullptr)
	{
		E->call_stats = NewRecord<vx_call_stats_t>();
		*E->call_stats = *Stats;
	}
	return &E->base.message;
}

// Fixed figures that agree with each other: of 500 expected packets 480 arrived, and the missing
// 20 are 15 lost, 4 late and 1 malformed.
vx_call_stats_t DefaultStats()
{
	vx_call_stats_t Stats{};
	Stats.received_packets = 480;
	Stats.expected_packets = 500;
	Stats.lost_packets = 15;
	Stats.late_packets = 4;
	Stats.malformed_packets = 1;
	return Stats;
}

// ---- live handles (callers hold the lock)

// Ends every handle of Live that Owner owns, each with what it owns in turn.
template <typename FEnd>
void EndOwnedLocked(const std::map<std::string, std::string>& Live, const std::string& Owner, FEnd&& End)
{
	// The handles are collected first because End erases from the very map being walked, which
	// would invalidate the loop's iterator.
	std::vector<std::string> Owned;
	for (const auto& [Handle, Of] : Live)
	{
		if (Of == Owner)
		{
			Owned.push_back(Handle);
		}
	}
	for (const std::string& Handle : Owned)
	{
		End(Handle);
	}
}

// Ends the handle only. The entry in Sessions stays, so later events and lookups still find the
// group and the URI.
void EndSessionLocked(FState& S, const std::string& Session) { S.LiveSessions.erase(Session); }

// Sessions that end with their group do so silently: no participant or media event is made for
// them.
void EndGroupLocked(FState& S, const std::string& Group)
{
	EndOwnedLocked(S.LiveSessions, Group, [&](const std::string& Session) { EndSessionLocked(S, Session); });
	S.LiveGroups.erase(Group);
}

void EndAccountLocked(FState& S, const std::string& Account)
{
	EndOwnedLocked(S.LiveGroups, Account, [&](const std::string& Group) { EndGroupLocked(S, Group); });
	S.LiveAccounts.erase(Account);
}

// Ends the whole tree below a connector. With account a1 on connector c1, group g1 on a1 and
// session s1 in g1, ending c1 removes all four handles. An unknown handle removes nothing.
void EndConnectorLocked(FState& S, const std::string& Connector)
{
	EndOwnedLocked(S.LiveAccounts, Connector, [&](const std::string& Account) { EndAccountLocked(S, Account); });
	S.LiveConnectors.erase(Connector);
}

template <typename MapOrSet>
std::string LiveList(const MapOrSet& Live)
{
	std::string List;
	for (const auto& Entry : Live)
	{
		// A set's entry is the handle itself, a map's entry is a pair. The test has to be made at
		// compile time, since neither branch compiles for the other container.
		if constexpr (std::is_same_v<MapOrSet, std::set<std::string>>)
		{
			List += (List.empty() ? "" : ", ") + Entry;
		}
		else
		{
			List += (List.empty() ? "" : ", ") + Entry.first;
		}
	}
	// Handles come out in sorted order, as in "a1, a2"; an empty container reads "none".
	return List.empty() ? std::string("none") : List;
}

// The fault of a request that names a handle the service does not know, or empty.
std::string HandleFaultLocked(FState& S, vx_req_base_t* R)
{
	if (!S.bHandleChecks)
	{
		return std::string();
	}
	const char* Kind = RequestKindName(static_cast<vx_request_type>(R->type));
	// Returns an empty string for a live handle, otherwise a text such as "account_logout: account
	// a9 is not live (live: a1)".
	auto Check = [&](const char* What, const char* Handle, bool bLive, const std::string& LiveHandles) {
		return bLive ? std::string()
					 : std::string(Kind) + ": " + What + " " + (Handle != nullptr ? Handle : "(none)") + " is not live (live: " +
						   LiveHandles + ")";
	};
	// Null is tested before the lookup, which would otherwise build a std::string from it. The
	// three helpers below do the same.
	auto Connector = [&](const char* H) { return Check("connector", H, H != nullptr && S.LiveConnectors.count(H) != 0, LiveList(S.LiveConnectors)); };
	auto Account = [&](const char* H) { return Check("account", H, H != nullptr && S.LiveAccounts.count(H) != 0, LiveList(S.LiveAccounts)); };
	auto Group = [&](const char* H) { return Check("session group", H, H != nullptr && S.LiveGroups.count(H) != 0, LiveList(S.LiveGroups)); };
	auto Session = [&](const char* H) { return Check("session", H, H != nullptr && S.LiveSessions.count(H) != 0, LiveList(S.LiveSessions)); };
	switch (R->type)
	{
	case req_connector_initiate_shutdown: return Connector(reinterpret_cast<vx_req_connector_initiate_shutdown_t*>(R)->connector_handle);
	case req_account_anonymous_login: return Connector(reinterpret_cast<vx_req_account_anonymous_login_t*>(R)->connector_handle);
	case req_account_logout: return Account(reinterpret_cast<vx_req_account_logout_t*>(R)->account_handle);
	case req_sessiongroup_create: return Account(reinterpret_cast<vx_req_sessiongroup_create_t*>(R)->account_handle);
	case req_sessiongroup_add_session: return Group(reinterpret_cast<vx_req_sessiongroup_add_session_t*>(R)->sessiongroup_handle);
	// Only the group is checked. A session that was not added passes here, and Answer then
	// responds without events.
	case req_sessiongroup_remove_session: return Group(reinterpret_cast<vx_req_sessiongroup_remove_session_t*>(R)->sessiongroup_handle);
	case req_sessiongroup_set_tx_all_sessions:
		return Group(reinterpret_cast<vx_req_sessiongroup_set_tx_all_sessions_t*>(R)->sessiongroup_handle);
	case req_session_media_connect:
	case req_session_media_disconnect:
	case req_session_text_connect:
	case req_session_text_disconnect: return Session(reinterpret_cast<vx_req_session_media_connect_t*>(R)->session_handle);
	case req_session_set_participant_mute_for_me:
		return Session(reinterpret_cast<vx_req_session_set_participant_mute_for_me_t*>(R)->session_handle);
	// Kinds without a case are not checked, among them set_tx_session, the volume requests and
	// channel_kick.
	default: return std::string();
	}
}

// The answer to one request and the events that follow it.
std::vector<vx_message_base_t*> Answer(FState& S, vx_req_base_t* Request)
{
	// The response goes in first and the events after it, and the application receives them in
	// that order. A scripted failure is tried first, then the handle check, then the kind's own
	// work; the first that fails ends the answer with no events.
	std::vector<vx_message_base_t*> Out;
	vx_resp_base_t* Resp = NewResponse(Request);
	Out.push_back(&Resp->message);

	int Forced = 0, ForcedCode = 1;
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		auto It = S.FailNextStatus.find(Request->type);
		if (It != S.FailNextStatus.end() && !It->second.empty())
		{
			// 0 means that no failure was scripted, which works because FailNext does not queue a
			// status of 0. The first entry is used and removed, so several entries fail as many
			// requests in turn.
			Forced = It->second.front().first;
			ForcedCode = It->second.front().second;
			It->second.pop_front();
		}
	}
	auto Fail = [&](int Status) {
		Resp->return_code = 1;
		Resp->status_code = Status;
	};
	// Returns before any state changes: a logout failed this way leaves the account and all below
	// it live. The return code is scripted separately, so an answer can carry a return code of 0
	// with an error status.
	if (Forced != 0)
	{
		Resp->return_code = ForcedCode;
		Resp->status_code = Forced;
		CallLog(S, 1, "VoiceSdk", (std::string("request failed: ") + RequestKindName(static_cast<vx_request_type>(Request->type))).c_str());
		return Out;
	}
	std::string Fault;
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		Fault = HandleFaultLocked(S, Request);
		if (!Fault.empty())
		{
			S.HandleFaults.push_back(Fault);
		}
	}
	if (!Fault.empty())
	{
		Fail(VX_E_NO_EXIST);
		CallLog(S, 1, "VoiceSdk", Fault.c_str());
		return Out;
	}

	switch (Request->type)
	{
	case req_connector_create:
	{
		auto* Q = reinterpret_cast<vx_req_connector_create_t*>(Request);
		int Status = 0;
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			auto It = S.UnreachableServers.find(Str(Q->server_address));
			Status = It == S.UnreachableServers.end() ? 0 : It->second;
		}
		// A connector becomes live only when it was created; a login that names one which failed
		// is a handle fault.
		if (Status != 0)
		{
			Fail(Status);
		}
		else
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			S.LiveConnectors.insert(Str(Q->connector_handle));
		}
		CallLog(S, 2, "VoiceSdk", Status == 0 ? "connector created" : "server unreachable");
		break;
	}
	case req_connector_initiate_shutdown:
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		EndConnectorLocked(S, Str(reinterpret_cast<vx_req_connector_initiate_shutdown_t*>(Request)->connector_handle));
		break;
	}
	case req_account_logout:
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		EndAccountLocked(S, Str(reinterpret_cast<vx_req_account_logout_t*>(Request)->account_handle));
		break;
	}
	case req_aux_get_capture_devices:
	case req_aux_get_render_devices:
	{
		const bool bCapture = Request->type == req_aux_get_capture_devices;
		std::vector<FDevice> Devices;
		FDevice Current;
		int Status = 0;
		{
			// Copied under the lock and turned into records after it, since NewDevice locks the
			// mutex for its strings.
			std::lock_guard<std::mutex> Lock(S.Mutex);
			Devices = bCapture ? S.CaptureDevices : S.RenderDevices;
			Current = bCapture ? S.CurrentCapture : S.CurrentRender;
			Status = bCapture ? S.CaptureListStatus : S.RenderListStatus;
		}
		if (Status != 0)
		{
			Fail(Status);
			break;
		}
		auto* L = reinterpret_cast<vx_resp_aux_get_capture_devices_t*>(Resp);
		L->count = static_cast<int>(Devices.size());
		// One slot more than there are devices: 3 devices get 4 slots, the last one null. An empty
		// list still gets an array.
		L->devices = static_cast<vx_device_t**>(std::calloc(Devices.size() + 1, sizeof(vx_device_t*)));
		for (size_t I = 0; I < Devices.size(); ++I)
		{
			L->devices[I] = NewDevice(Devices[I]);
		}
		L->current_device = Current.Id.empty() ? nullptr : NewDevice(Current);
		break;
	}
	case req_account_anonymous_login:
	{
		auto* Q = reinterpret_cast<vx_req_account_anonymous_login_t*>(Request);
		std::function<int(const std::string&, const std::string&)> Validator;
		{
			// The validator is copied and called without the lock, so it may use the test
			// interface, and replacing it meanwhile does not disturb the call.
			std::lock_guard<std::mutex> Lock(S.Mutex);
			Validator = S.Validator;
		}
		const int Status = Validator ? Validator(Str(Q->account_name), Str(Q->credentials)) : 0;
		if (Status != 0)
		{
			Fail(Status);
			break;
		}
		// Reached only by an accepted login; a refused one leaves no account behind.
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.AccountNames[Str(Q->account_handle)] = Str(Q->account_name);
		S.LiveAccounts[Str(Q->account_handle)] = Str(Q->connector_handle);
		break;
	}
	case req_sessiongroup_create:
	{
		auto* Q = reinterpret_cast<vx_req_sessiongroup_create_t*>(Request);
		// The answer returns the handle the application chose. It has to be copied before the lock
		// is taken on the next line, because TrackedDup locks the same mutex.
		reinterpret_cast<vx_resp_sessiongroup_create_t*>(Resp)->sessiongroup_handle = TrackedDup(Q->sessiongroup_handle);
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.GroupAccounts[Str(Q->sessiongroup_handle)] = Str(Q->account_handle);
		S.LiveGroups[Str(Q->sessiongroup_handle)] = Str(Q->account_handle);
		break;
	}
	case req_sessiongroup_add_session:
	{
		auto* Q = reinterpret_cast<vx_req_sessiongroup_add_session_t*>(Request);
		const std::string Session = Str(Q->session_handle);
		int Status = 0;
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			auto It = S.RefusedChannels.find(Str(Q->uri));
			Status = It == S.RefusedChannels.end() ? 0 : It->second;
			// A refused channel leaves no session, so a later media or text request for it is a
			// handle fault.
			if (Status == 0)
			{
				S.Sessions[Session] = FSessionInfo{Str(Q->sessiongroup_handle), Str(Q->uri)};
				S.LiveSessions[Session] = Str(Q->sessiongroup_handle);
			}
		}
		if (Status != 0)
		{
			Fail(Status);
			break;
		}
		std::string Self;
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			Self = SelfUriLocked(S, Session);
		}
		// The session must be recorded by now, since the events look up their group in it. The
		// application sees itself join, then the media connect, then an update with active_media
		// set to 1.
		Out.push_back(ParticipantEvent(S, evt_participant_added, Session, Self, true));
		Out.push_back(MediaEvent(S, Session, session_media_connected, 0, nullptr));
		vx_message_base_t* Update = ParticipantEvent(S, evt_participant_updated, Session, Self, true);
		auto* U = reinterpret_cast<vx_evt_participant_updated_t*>(Update);
		U->active_media = 1;
		U->energy = 0.0;
		Out.push_back(Update);
		break;
	}
	case req_sessiongroup_remove_session:
	{
		auto* Q = reinterpret_cast<vx_req_sessiongroup_remove_session_t*>(Request);
		const std::string Session = Str(Q->session_handle);
		std::string Self;
		bool bKnown = false;
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			bKnown = S.Sessions.count(Session) != 0;
			Self = SelfUriLocked(S, Session);
			// The handle ends before the events are made; they still carry the group, which comes
			// from Sessions.
			EndSessionLocked(S, Session);
		}
		// A session that was not added gets the bare response.
		if (bKnown)
		{
			vx_message_base_t* Removed = ParticipantEvent(S, evt_participant_removed, Session, Self, true);
			reinterpret_cast<vx_evt_participant_removed_t*>(Removed)->reason = 0;
			Out.push_back(Removed);
			const vx_call_stats_t Stats = DefaultStats();
			Out.push_back(MediaEvent(S, Session, session_media_disconnected, 0, &Stats));
		}
		break;
	}
	case req_session_text_connect:
	case req_session_text_disconnect:
	{
		const std::string Session = Str(reinterpret_cast<vx_req_session_text_connect_t*>(Request)->session_handle);
		std::string Group;
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			Group = GroupOfLocked(S, Session);
		}
		auto* E = NewSessionEvent<vx_evt_text_stream_updated_t>(evt_text_stream_updated, Group, Session);
		E->state = Request->type == req_session_text_connect ? 1 : 0;
		Out.push_back(&E->base.message);
		break;
	}
	// The other kinds get a plain success and change nothing. Choosing a device, for one, does not
	// alter the current device that the next listing reports.
	default:
		break;
	}
	return Out;
}

// Calls the application on the worker thread with the lock released, so the callback may fetch
// messages or issue requests straight away.
void Notify(FState& S)
{
	if (S.Config.pf_sdk_message_callback == nullptr)
	{
		return;
	}
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.NotificationThreads.push_back(std::this_thread::get_id());
	}
	S.Config.pf_sdk_message_callback(S.Config.callback_handle);
}

// Queues a batch in one go and then notifies once, however many messages it holds. The application
// therefore has to fetch until it gets null. Queueing comes first so that the callback finds the
// messages there; an empty batch makes no call.
void Deliver(FState& S, std::vector<vx_message_base_t*> Messages)
{
	if (Messages.empty())
	{
		return;
	}
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		for (vx_message_base_t* M : Messages)
		{
			S.Outbox.push_back(M);
		}
	}
	Notify(S);
}

void WorkerMain()
{
	FState& S = State();
	for (;;)
	{
		FPending Item;
		{
			std::unique_lock<std::mutex> Lock(S.Mutex);
			// Idleness is declared under the same lock that guards the Inbox, so WaitIdle cannot
			// see the worker as idle while an item is in its hands.
			S.bBusy = false;
			S.IdleCv.notify_all();
			S.WorkCv.wait(Lock, [&] { return S.bStopping || !S.Inbox.empty(); });
			// Stopping wins over waiting work; vx_uninitialize frees whatever is left in the
			// Inbox.
			if (S.bStopping)
			{
				return;
			}
			Item = std::move(S.Inbox.front());
			S.Inbox.pop_front();
			S.bBusy = true;
		}
		if (Item.Job)
		{
			Item.Job();
			continue;
		}
		const int Kind = Item.Request->type;
		bool bDrop = false, bHold = false;
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			// A drop goes before a hold. If both are set for a kind, the first request is dropped
			// and the next one is held.
			if (auto It = S.DropNextKinds.find(Kind); It != S.DropNextKinds.end())
			{
				S.DropNextKinds.erase(It);
				bDrop = true;
			}
			else if (auto H = S.HoldNextKinds.find(Kind); H != S.HoldNextKinds.end())
			{
				S.HoldNextKinds.erase(H);
				bHold = true;
			}
		}
		if (bDrop)
		{
			FreeRequest(Item.Request); // stays outstanding: it is never answered
			continue;
		}
		// A request to be held is answered now as well, so its handles begin or end at once; only
		// the messages wait.
		std::vector<vx_message_base_t*> Messages = Answer(S, Item.Request);
		if (bHold)
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			S.Held.insert(S.Held.end(), Messages.begin(), Messages.end());
			continue;
		}
		{
			// Lowered before delivery, so that a request issued from the callback gets a count
			// without the one just answered.
			std::lock_guard<std::mutex> Lock(S.Mutex);
			--S.OutstandingCount;
		}
		Deliver(S, std::move(Messages));
	}
}

// Jobs made while the SDK is not running are dropped.
void EnqueueJob(std::function<void()> Job)
{
	// Uses the same queue as the requests and returns without waiting. WaitIdle tells when the job
	// has run.
	FState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	if (S.bInitialized)
	{
		FPending Item;
		Item.Job = std::move(Job);
		S.Inbox.push_back(std::move(Item));
		S.WorkCv.notify_one();
	}
}


// Gives an empty request of one kind: texts null, numbers 0. The caller fills in texts made with
// vx_strdup and passes the request to Issue, which takes it over.
template <typename T>
int CreateRequest(T** Out, vx_request_type Type)
{
	if (Out == nullptr)
	{
		return VX_E_INVALID_ARGUMENT;
	}
	T* R = NewRecord<T>();
	if (R == nullptr)
	{
		*Out = nullptr;
		return VX_E_FAILED;
	}
	R->base.message.type = msg_request;
	R->base.type = Type;
	*Out = R;
	return 0;
}

int Issue(vx_req_base_t* Request, int* Count, bool bWithCount)
{
	// Refused before the SDK takes ownership, so here the request still belongs to the caller.
	// Kinds have to lie strictly between req_none and req_max.
	if (Request == nullptr || Request->type <= req_none || Request->type >= req_max)
	{
		return VX_E_INVALID_ARGUMENT;
	}
	FState& S = State();
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (S.bInitialized)
		{
			// Described before it is queued and with the lock held; once the worker has the
			// request it may be freed at any time.
			S.Issued.push_back(Describe(Request, bWithCount));
			++S.OutstandingCount;
			// The count includes this request, so the first one issued reports 1.
			if (Count != nullptr)
			{
				*Count = S.OutstandingCount;
			}
			FPending Item;
			Item.Request = Request;
			S.Inbox.push_back(std::move(Item));
			S.WorkCv.notify_one();
			return 0;
		}
	}
	// The SDK owns what it is handed, running or not.
	FreeRequest(Request);
	// The request is already freed here, unlike after an invalid argument, so the caller must not
	// touch or free it again.
	return VX_E_NOT_INITIALIZED;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The C interface

extern "C" {

int vx_get_default_config3(vx_sdk_config_t* config, unsigned int config_size)
{
	// The size is the caller's idea of the structure; clearing a smaller one would write past its
	// end.
	if (config == nullptr || config_size < sizeof(vx_sdk_config_t))
	{
		return VX_E_INVALID_ARGUMENT;
	}
	std::memset(config, 0, sizeof(vx_sdk_config_t));
	config->initial_log_level = 0;
	return 0;
}

int vx_initialize3(vx_sdk_config_t* config, unsigned int config_size)
{
	if (config == nullptr || config_size < sizeof(vx_sdk_config_t))
	{
		return VX_E_INVALID_ARGUMENT;
	}
	FState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	if (S.bInitialized)
	{
		return VX_E_ALREADY_INITIALIZED;
	}
	S.Config = *config;
	// bStopping is still true after an earlier shutdown and would end the new worker at once.
	S.bStopping = false;
	S.bBusy = false;
	S.bInitialized = true;
	// The new thread waits for the mutex held here, so WorkerId is set before the worker handles
	// its first item.
	S.Worker = std::thread(WorkerMain);
	S.WorkerId = S.Worker.get_id();
	return 0;
}

// Stops the worker, then frees what was not delivered. It waits for the item in progress with its
// callbacks, so it must not be called from a callback: the worker would join itself.
int vx_uninitialize(void)
{
	FState& S = State();
	std::thread Worker;
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (!S.bInitialized)
		{
			return VX_E_NOT_INITIALIZED;
		}
		S.bStopping = true;
		S.WorkCv.notify_all();
		// Taken out so that the join can happen without the lock, which the worker needs in order
		// to see bStopping.
		Worker = std::move(S.Worker);
	}
	Worker.join();
	std::deque<FPending> Inbox;
	std::deque<vx_message_base_t*> Outbox;
	std::vector<vx_message_base_t*> Held;
	{
		std::lock_guard<std::mutex> Lock(S.Mutex);
		// Cleared only after the join. A request issued in between is still accepted, and is freed
		// below with the rest of the Inbox.
		S.bInitialized = false;
		S.bBusy = false;
		// Swapped into locals because freeing requests and messages locks the mutex again.
		Inbox.swap(S.Inbox);
		Outbox.swap(S.Outbox);
		Held.swap(S.Held);
		S.OutstandingCount = 0;
		S.Config = vx_sdk_config_t{};
		S.AccountNames.clear();
		S.GroupAccounts.clear();
		S.Sessions.clear();
		S.LiveConnectors.clear();
		S.LiveAccounts.clear();
		S.LiveGroups.clear();
		S.LiveSessions.clear();
		// A WaitIdle in progress ends now, as a stopped SDK counts as idle.
		S.IdleCv.notify_all();
	}
	for (FPending& P : Inbox)
	{
		FreeRequest(P.Request);
	}
	for (vx_message_base_t* M : Outbox)
	{
		// Through the public call, so that the message also leaves LiveMessages. Messages fetched
		// earlier stay registered and can still be destroyed after shutdown.
		vx_destroy_message(M);
	}
	for (vx_message_base_t* M : Held)
	{
		vx_destroy_message(M);
	}
	return 0;
}

char* vx_strdup(const char* text) { return TrackedDup(text); }

void vx_free(char* text) { TrackedFree(text); }

int vx_issue_request3(vx_req_base_t* request, int* outstanding_count)
{
	// Set first, so a call that fails leaves 0 there.
	if (outstanding_count != nullptr)
	{
		*outstanding_count = 0;
	}
	return Issue(request, outstanding_count, true);
}

int vx_issue_request(vx_req_base_t* request) { return Issue(request, nullptr, false); }

// Does not wait: an empty queue gives a null message with the result 0. A message handed out
// belongs to the caller, who ends it with vx_destroy_message.
int vx_get_message(vx_message_base_t** message)
{
	if (message == nullptr)
	{
		return VX_E_INVALID_ARGUMENT;
	}
	FState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	if (S.Outbox.empty())
	{
		*message = nullptr;
		return 0;
	}
	*message = S.Outbox.front();
	S.Outbox.pop_front();
	return 0;
}

int vx_destroy_message(vx_message_base_t* message)
{
	if (message == nullptr)
	{
		return VX_E_INVALID_ARGUMENT;
	}
	{
		std::lock_guard<std::mutex> Lock(State().Mutex);
		// Only the address is looked up; the message is not read until it is known to be live. A
		// second destroy is therefore counted and refused.
		if (State().LiveMessages.erase(message) == 0)
		{
			++State().BadFrees;
			return VX_E_INVALID_ARGUMENT;
		}
	}
	FreeMessage(message);
	return 0;
}

// The texts are constants and must not be passed to vx_free, which would count them as bad frees.
const char* vx_get_error_string(int status)
{
	switch (status)
	{
	case VX_E_SUCCESS: return "Success";
	case VX_E_CONNECTION_TERMINATED: return "Connection terminated";
	case VX_E_FAILED: return "Failed";
	case VX_E_NO_EXIST: return "No such object";
	case VX_E_NOT_INITIALIZED: return "Not initialized";
	case VX_E_NO_SERVER: return "No server";
	case VX_E_INVALID_ARGUMENT: return "Invalid argument";
	case VX_E_TIMED_OUT: return "Timed out";
	case VX_E_ALREADY_INITIALIZED: return "Already initialized";
	case VX_E_NETWORK_UNREACHABLE: return "Network unreachable";
	case VX_E_ACCESS_DENIED: return "Access denied";
	default: return "Unknown error";
	}
}

// Defines the create function of one kind from its name: connector_create gives
// vx_req_connector_create_create, which makes a request of type req_connector_create.
#define KOVO_VX_CREATE(kind) \
	int vx_req_##kind##_create(vx_req_##kind##_t** req) { return CreateRequest(req, req_##kind); }

KOVO_VX_CREATE(connector_create)
KOVO_VX_CREATE(connector_initiate_shutdown)
KOVO_VX_CREATE(connector_set_local_mic_volume)
KOVO_VX_CREATE(connector_set_local_speaker_volume)
KOVO_VX_CREATE(connector_mute_local_mic)
KOVO_VX_CREATE(connector_mute_local_speaker)
KOVO_VX_CREATE(aux_get_capture_devices)
KOVO_VX_CREATE(aux_get_render_devices)
KOVO_VX_CREATE(aux_set_capture_device)
KOVO_VX_CREATE(aux_set_render_device)
KOVO_VX_CREATE(account_anonymous_login)
KOVO_VX_CREATE(account_logout)
KOVO_VX_CREATE(sessiongroup_create)
KOVO_VX_CREATE(sessiongroup_add_session)
KOVO_VX_CREATE(sessiongroup_remove_session)
KOVO_VX_CREATE(sessiongroup_set_tx_all_sessions)
KOVO_VX_CREATE(session_media_connect)
KOVO_VX_CREATE(session_media_disconnect)
KOVO_VX_CREATE(session_text_connect)
KOVO_VX_CREATE(session_text_disconnect)
KOVO_VX_CREATE(session_set_participant_mute_for_me)
KOVO_VX_CREATE(sessiongroup_set_tx_session)
KOVO_VX_CREATE(sessiongroup_set_tx_no_session)
KOVO_VX_CREATE(session_set_local_speaker_volume)
KOVO_VX_CREATE(session_set_participant_volume_for_me)
KOVO_VX_CREATE(session_set_participant_mute_for_all)
KOVO_VX_CREATE(channel_kick)
KOVO_VX_CREATE(sessiongroup_play_file)
KOVO_VX_CREATE(account_control_communications)

#undef KOVO_VX_CREATE
} // extern "C"

// ---------------------------------------------------------------------------------------------
// The test interface

namespace VoiceSdkSim
{
// The names are found by the enumerator's value, so their order must follow vx_request_type; a
// kind inserted there needs its name at the same place here.
const char* RequestKindName(vx_request_type Kind)
{
	static const char* const Names[] = {"none", "connector_create", "connector_initiate_shutdown",
		"connector_set_local_mic_volume", "connector_set_local_speaker_volume", "connector_mute_local_mic",
		"connector_mute_local_speaker", "aux_get_capture_devices", "aux_get_render_devices", "aux_set_capture_device",
		"aux_set_render_device", "account_anonymous_login", "account_logout", "sessiongroup_create",
		"sessiongroup_add_session", "sessiongroup_remove_session", "sessiongroup_set_tx_all_sessions",
		"session_media_connect", "session_media_disconnect", "session_text_connect", "session_text_disconnect",
		"session_set_participant_mute_for_me", "sessiongroup_set_tx_session", "sessiongroup_set_tx_no_session",
		"session_set_local_speaker_volume", "session_set_participant_volume_for_me", "session_set_participant_mute_for_all",
		"channel_kick", "sessiongroup_play_file", "account_control_communications"};
	return Kind >= 0 && Kind < req_max ? Names[Kind] : "unknown";
}

// Prepares the script and the records for a new test. Live handles, queued and held messages, the
// outstanding count and live strings are untouched; the first three of these and the count go with
// vx_uninitialize.
void Reset()
{
	FState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	SetDefaultScript(S);
	S.Issued.clear();
	S.BadFrees = 0;
	S.HandleFaults.clear();
	S.NotificationThreads.clear();
	S.LogThreads.clear();
}

// Current is taken as given and need not be among Devices. An empty Id makes the answer name no
// current device.
void SetCaptureDevices(const std::vector<FDevice>& Devices, const FDevice& Current)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().CaptureDevices = Devices;
	State().CurrentCapture = Current;
}

void SetRenderDevices(const std::vector<FDevice>& Devices, const FDevice& Current)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().RenderDevices = Devices;
	State().CurrentRender = Current;
}

// Any kind other than the capture listing sets the status of the render listing. The status stays
// until it is set again or Reset runs.
void SetDeviceListStatus(vx_request_type Kind, int Status)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	(Kind == req_aux_get_capture_devices ? State().CaptureListStatus : State().RenderListStatus) = Status;
}

// Server has to equal the request's server_address exactly; a status of 0 makes it reachable
// again.
void SetUnreachableServer(const std::string& Server, int Status)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().UnreachableServers[Server] = Status;
}

void SetCredentialValidator(std::function<int(const std::string&, const std::string&)> Validator)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().Validator = std::move(Validator);
}

void SetRefusedChannel(const std::string& Uri, int Status)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().RefusedChannels[Uri] = Status;
}

// Queues a failure for one request of this kind. A status of 0 is replaced by VX_E_FAILED, because
// Answer takes 0 to mean that nothing was scripted.
void FailNext(vx_request_type Kind, int Status, int ReturnCode)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().FailNextStatus[Kind].push_back({Status == 0 ? VX_E_FAILED : Status, ReturnCode});
}

void HoldNext(vx_request_type Kind)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().HoldNextKinds.insert(Kind);
}

// Runs as a job, so requests issued before it are answered first and, if marked, are released with
// the others.
void ReleaseHeld()
{
	EnqueueJob([] {
		FState& S = State();
		std::vector<vx_message_base_t*> Held;
		int Answered = 0;
		{
			std::lock_guard<std::mutex> Lock(S.Mutex);
			Held.swap(S.Held);
			for (vx_message_base_t* M : Held)
			{
				// Only responses lower the count. A held add_session leaves four messages, a
				// response and three events, but was one request.
				Answered += M->type == msg_response ? 1 : 0;
			}
			S.OutstandingCount -= Answered;
		}
		Deliver(S, std::move(Held));
	});
}

void DropNext(vx_request_type Kind)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().DropNextKinds.insert(Kind);
}

// The job copies its arguments, since it runs after this call has returned. The session is not
// checked: an unknown one gives an event with an empty group handle.
void AddParticipant(const std::string& SessionHandle, const std::string& Uri, bool bCurrentUser)
{
	EnqueueJob([=] { Deliver(State(), {ParticipantEvent(State(), evt_participant_added, SessionHandle, Uri, bCurrentUser)}); });
}

void RemoveParticipant(const std::string& SessionHandle, const std::string& Uri, int Reason, bool bCurrentUser)
{
	EnqueueJob([=] {
		vx_message_base_t* M = ParticipantEvent(State(), evt_participant_removed, SessionHandle, Uri, bCurrentUser);
		// Set before Deliver; once queued, the message may be fetched and destroyed by the
		// application.
		reinterpret_cast<vx_evt_participant_removed_t*>(M)->reason = Reason;
		Deliver(State(), {M});
	});
}

void UpdateParticipant(const std::string& SessionHandle, const std::string& Uri, unsigned int ActiveMedia, bool bSpeaking,
	double Energy, bool bMutedForAll, bool bCurrentUser)
{
	EnqueueJob([=] {
		vx_message_base_t* M = ParticipantEvent(State(), evt_participant_updated, SessionHandle, Uri, bCurrentUser);
		auto* U = reinterpret_cast<vx_evt_participant_updated_t*>(M);
		U->active_media = ActiveMedia;
		U->is_speaking = bSpeaking ? 1 : 0;
		U->energy = Energy;
		U->is_muted_for_all = bMutedForAll ? 1 : 0;
		Deliver(State(), {M});
	});
}

// Passing the address of a local works because MediaState copies the figures before it returns.
void EndSession(const std::string& SessionHandle, int Status, bool bWithStats)
{
	const vx_call_stats_t Stats = DefaultStats();
	MediaState(SessionHandle, session_media_disconnected, Status, bWithStats ? &Stats : nullptr);
}

void MediaState(const std::string& SessionHandle, int StateValue, int Status, const vx_call_stats_t* Stats)
{
	const bool bStats = Stats != nullptr;
	// The job runs later, when the caller's statistics may be gone, so it carries its own copy and
	// points the event at that.
	const vx_call_stats_t Copy = bStats ? *Stats : vx_call_stats_t{};
	EnqueueJob([=] {
		vx_message_base_t* Event = MediaEvent(State(), SessionHandle, StateValue, Status, bStats ? &Copy : nullptr);
		// Only a disconnect ends the handle, and it does so before delivery: an application that
		// answers the event with another media request for the session gets a handle fault.
		if (StateValue == session_media_disconnected)
		{
			std::lock_guard<std::mutex> Lock(State().Mutex);
			EndSessionLocked(State(), SessionHandle);
		}
		Deliver(State(), {Event});
	});
}

void TextState(const std::string& SessionHandle, int StateValue)
{
	EnqueueJob([=] {
		std::string Group;
		{
			std::lock_guard<std::mutex> Lock(State().Mutex);
			Group = GroupOfLocked(State(), SessionHandle);
		}
		auto* E = NewSessionEvent<vx_evt_text_stream_updated_t>(evt_text_stream_updated, Group, SessionHandle);
		E->state = StateValue;
		Deliver(State(), {&E->base.message});
	});
}

// Only announces a change. To have the next listing differ, set the new devices before calling it.
void DevicesChanged(int StateValue)
{
	EnqueueJob([=] {
		auto* E = NewMessage<vx_evt_audio_device_hot_swap_t>(msg_event);
		E->base.type = evt_audio_device_hot_swap;
		E->state = StateValue;
		Deliver(State(), {&E->base.message});
	});
}

void PlaybackUpdated(const std::string& SessionGroupHandle, int StateValue)
{
	EnqueueJob([=] {
		auto* E = NewMessage<vx_evt_sessiongroup_playback_updated_t>(msg_event);
		E->base.type = evt_sessiongroup_playback_updated;
		// An empty handle is sent as null, the case of an event that names no group.
		E->sessiongroup_handle = TrackedDup(SessionGroupHandle.empty() ? nullptr : SessionGroupHandle.c_str());
		E->state = StateValue;
		Deliver(State(), {&E->base.message});
	});
}

// The record is only as large as vx_evt_base_t, so Type must be one for which FreeMessage reads no
// further fields.
void UnknownEvent(int Type)
{
	EnqueueJob([=] {
		auto* E = NewMessage<vx_evt_base_t>(msg_event);
		E->type = static_cast<vx_event_type>(Type);
		Deliver(State(), {&E->message});
	});
}

// Sends a response nobody asked for, leaving the outstanding count alone. As with UnknownEvent,
// Type must not be one that has a larger structure.
void UnknownResponse(int Type, int ReturnCode)
{
	EnqueueJob([=] {
		vx_req_connector_initiate_shutdown_t* Request = nullptr;
		// A real request is attached because a response owns one and FreeMessage frees it.
		vx_req_connector_initiate_shutdown_create(&Request);
		auto* R = NewMessage<vx_resp_base_t>(msg_response);
		R->type = static_cast<vx_response_type>(Type);
		R->return_code = ReturnCode;
		R->request = &Request->base;
		Deliver(State(), {&R->message});
	});
}

// Takes the same path as the SDK's own lines, so a level above the configured one does not reach
// the callback.
void EmitLog(int Level, const std::string& Source, const std::string& Message)
{
	EnqueueJob([=] { CallLog(State(), Level, Source.c_str(), Message.c_str()); });
}

// With checks off, unknown handles are neither refused nor recorded.
void SetHandleChecks(bool bOn)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().bHandleChecks = bOn;
}

std::vector<std::string> HandleFaults()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return State().HandleFaults;
}

void ClearHandleFaults()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().HandleFaults.clear();
}

// Returns a copy, which the caller can read while the worker and other threads go on.
std::vector<FIssuedRequest> Requests()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return State().Issued;
}

std::vector<FIssuedRequest> RequestsOfKind(vx_request_type Kind)
{
	std::vector<FIssuedRequest> Out;
	for (FIssuedRequest& R : Requests())
	{
		if (R.Kind == Kind)
		{
			// Moves out of the copy that Requests returned; the recorded list is unchanged.
			Out.push_back(std::move(R));
		}
	}
	return Out;
}

void ClearRequests()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	State().Issued.clear();
}

int Outstanding()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return State().OutstandingCount;
}

// Includes the strings inside messages that are queued, held or not yet destroyed, so a check for
// leaks has to come after those are gone.
int LiveStrings()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return static_cast<int>(State().LiveStrings.size());
}

int BadFrees()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return State().BadFrees;
}

int LiveMessages()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return static_cast<int>(State().LiveMessages.size());
}

// Waits until the worker has nothing left to do; false means the time ran out. Messages may still
// lie unfetched or held. Called from a callback it could not succeed, as the worker is busy for
// that whole time.
bool WaitIdle(double TimeoutSeconds)
{
	FState& S = State();
	std::unique_lock<std::mutex> Lock(S.Mutex);
	return S.IdleCv.wait_for(Lock, std::chrono::duration<double>(TimeoutSeconds),
		[&] { return !S.bInitialized || (S.Inbox.empty() && !S.bBusy); });
}

bool IsInitialized()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return State().bInitialized;
}

std::thread::id WorkerThread()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return State().WorkerId;
}

std::vector<std::thread::id> NotificationThreads()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return State().NotificationThreads;
}

std::vector<std::thread::id> LogThreads()
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return State().LogThreads;
}

// Still answers for a session that has ended, until vx_uninitialize clears the records.
std::string SessionUri(const std::string& SessionHandle)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	auto It = State().Sessions.find(SessionHandle);
	return It == State().Sessions.end() ? std::string() : It->second.Uri;
}

std::string SessionAccount(const std::string& SessionHandle)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	FState& S = State();
	auto It = S.Sessions.find(SessionHandle);
	if (It == S.Sessions.end())
	{
		return std::string();
	}
	auto G = S.GroupAccounts.find(It->second.Group);
	return G == S.GroupAccounts.end() ? std::string() : S.AccountNames[G->second];
}

std::string SessionGroupOf(const std::string& SessionHandle)
{
	std::lock_guard<std::mutex> Lock(State().Mutex);
	return GroupOfLocked(State(), SessionHandle);
}
} // namespace VoiceSdkSim
