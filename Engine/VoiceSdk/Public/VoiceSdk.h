/* The voice SDK's C interface.
 *
 * The SDK runs its own worker thread. A request made with vx_req_<kind>_create and filled
 * with vx_strdup copies is handed over with vx_issue_request3 (or vx_issue_request); the SDK
 * owns it from then on. Each request is answered by exactly one response message, which
 * carries the request back; events arrive as messages of their own. Whenever messages wait,
 * the SDK calls the configuration's message-notification callback from its worker thread;
 * vx_get_message then hands them out one at a time without blocking, and each message is
 * freed with vx_destroy_message (a response frees the request it carries as well).
 *
 * Record layouts and numbers are this SDK's own. */
#ifndef KOVO_VOICE_SDK_H
#define KOVO_VOICE_SDK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Default visibility keeps these functions exported even when the library is built with
   -fvisibility=hidden. The attribute is GCC and Clang syntax. */
#define VOICESDK_API __attribute__((visibility("default")))

/* Statuses (0 is success). */
#define VX_E_SUCCESS 0
/* The statuses follow no numeric order of severity. VX_E_CONNECTION_TERMINATED is 500, below
   VX_E_FAILED at 1000, so a test such as status >= VX_E_FAILED would miss it. Compare with
   VX_E_SUCCESS or with a named status. */
#define VX_E_FAILED 1000
#define VX_E_NO_EXIST 1001
#define VX_E_NOT_INITIALIZED 1002
#define VX_E_NO_SERVER 1004
#define VX_E_INVALID_ARGUMENT 1008
#define VX_E_TIMED_OUT 1011
#define VX_E_ALREADY_INITIALIZED 1085
#define VX_E_CONNECTION_TERMINATED 500
#define VX_E_NETWORK_UNREACHABLE 10007
#define VX_E_ACCESS_DENIED 20200

/* Read this tag before any other number in a message, because response and event numbers overlap:
   27 is resp_session_set_participant_mute_for_me in a response but evt_participant_removed in an
   event. */
typedef enum vx_message_type
{
	msg_none = 0,
	msg_request = 1,
	msg_response = 2,
	msg_event = 3
} vx_message_type;

/* This is the first member of the request, response and event bases, which are in turn the first
   member of their full records. A pointer to any of those records can therefore be cast to
   vx_message_base_t* and back. Putting a field in front of it would break those casts. */
typedef struct vx_message_base
{
	int type; /* a vx_message_type */
} vx_message_base_t;

/* Request kinds (the SDK's own numbering). */
typedef enum vx_request_type
{
	req_none = 0,
	req_connector_create = 1,
	req_connector_initiate_shutdown = 2,
	req_connector_set_local_mic_volume = 3,
	req_connector_set_local_speaker_volume = 4,
	req_connector_mute_local_mic = 5,
	req_connector_mute_local_speaker = 6,
	req_aux_get_capture_devices = 7,
	req_aux_get_render_devices = 8,
	req_aux_set_capture_device = 9,
	req_aux_set_render_device = 10,
	req_account_anonymous_login = 11,
	req_account_logout = 12,
	req_sessiongroup_create = 13,
	req_sessiongroup_add_session = 14,
	req_sessiongroup_remove_session = 15,
	req_sessiongroup_set_tx_all_sessions = 16,
	req_session_media_connect = 17,
	req_session_media_disconnect = 18,
	req_session_text_connect = 19,
	req_session_text_disconnect = 20,
	req_session_set_participant_mute_for_me = 21,
	/* Kinds the voice client layer does not issue itself. */
	req_sessiongroup_set_tx_session = 22,
	req_sessiongroup_set_tx_no_session = 23,
	req_session_set_local_speaker_volume = 24,
	req_session_set_participant_volume_for_me = 25,
	req_session_set_participant_mute_for_all = 26,
	req_channel_kick = 27,
	req_sessiongroup_play_file = 28,
	req_account_control_communications = 29,
	/* One past the last kind: the kinds run from 1 to 29, so a table indexed by kind needs req_max
	   entries, with slot 0 left for req_none. A new kind takes 30 and moves req_max to 31. */
	req_max = 30
} vx_request_type;

/* Response type numbers. */
typedef enum vx_response_type
{
	/* These numbers do not match the request kinds. Logout is request 12 but response 4, and 13 is
	   req_sessiongroup_create on one side and resp_sessiongroup_set_tx_session on the other. Pair
	   the two by name, or look at the type of the request that the response carries. */
	resp_none = 0,
	resp_connector_create = 1,
	resp_connector_initiate_shutdown = 2,
	resp_account_logout = 4,
	resp_sessiongroup_create = 6,
	resp_sessiongroup_add_session = 8,
	resp_sessiongroup_remove_session = 9,
	resp_sessiongroup_set_tx_all_sessions = 14,
	resp_session_media_connect = 18,
	resp_session_media_disconnect = 19,
	resp_session_set_participant_mute_for_me = 27,
	resp_session_text_connect = 61,
	resp_session_text_disconnect = 62,
	resp_connector_set_local_mic_volume = 63,
	resp_connector_set_local_speaker_volume = 64,
	/* Render comes before capture here, while the request kinds put capture (7) before render (8),
	   so adding a fixed offset to a request kind would swap the two device lists. */
	resp_aux_get_render_devices = 87,
	resp_aux_get_capture_devices = 88,
	resp_aux_set_render_device = 89,
	resp_aux_set_capture_device = 90,
	resp_connector_mute_local_mic = 95,
	resp_connector_mute_local_speaker = 96,
	resp_account_anonymous_login = 131,
	resp_sessiongroup_set_tx_session = 13,
	resp_sessiongroup_set_tx_no_session = 15,
	resp_session_set_local_speaker_volume = 23,
	resp_session_set_participant_volume_for_me = 26,
	resp_session_set_participant_mute_for_all = 56,
	resp_channel_kick = 59,
	resp_sessiongroup_play_file = 124,
	resp_account_control_communications = 136
} vx_response_type;

/* Event type numbers. */
typedef enum vx_event_type
{
	evt_none = 0,
	evt_media_stream_updated = 20,
	evt_text_stream_updated = 21,
	evt_participant_added = 26,
	evt_participant_removed = 27,
	evt_participant_updated = 28,
	evt_sessiongroup_playback_updated = 33,
	evt_audio_device_hot_swap = 41
} vx_event_type;

/* Media states of evt_media_stream_updated. */
#define session_media_disconnected 1
#define session_media_connected 2
/* A report of figures rather than a change of connection, so a handler that treats every state
   other than connected as a hang-up would drop a live call on it. */
#define session_media_statistics 7

/* The state of evt_sessiongroup_playback_updated when a played file has stopped. */
#define sessiongroup_playback_stopped 3

/* Every request begins with this part. cookie is a handle text (a vx_strdup copy, or null);
 * vcookie is the caller's slot, which the SDK carries back untouched and never frees. */
typedef struct vx_req_base
{
	vx_message_base_t message;
	/* Several request records below are one struct under two or more names, so this number, not
	   the C type, tells such requests apart. */
	int type; /* a vx_request_type */
	char* cookie;
	/* Because the SDK does not free the slot, whatever it points to stays the caller's and must
	   remain valid until the response has been handled. */
	void* vcookie;
} vx_req_base_t;

typedef struct vx_resp_base
{
	vx_message_base_t message;
	int type; /* a vx_response_type, or a number this header does not name */
	/* Switches on this field need a default branch that still destroys the message, since unnamed
	   numbers can arrive. */
	int return_code; /* 0 success, 1 failure */
	int status_code;
	/* Freed together with the response. Read the cookie, vcookie or handles through it before
	   vx_destroy_message, and do not destroy it separately. */
	vx_req_base_t* request;
} vx_resp_base_t;

typedef struct vx_evt_base
{
	vx_message_base_t message;
	int type; /* a vx_event_type, or a number this header does not name */
} vx_evt_base_t;

/* ---- requests ---- */

typedef struct vx_req_connector_create
{
	vx_req_base_t base;
	char* server_address;
	char* application_name;
	/* No response record with a handle is declared for this kind, so a handler that needs the
	   handle reads it from the request carried by the response. Login and shutdown requests have a
	   field of the same name. */
	char* connector_handle;
	int log_level;
} vx_req_connector_create_t;

typedef struct vx_req_connector_initiate_shutdown
{
	vx_req_base_t base;
	char* connector_handle;
} vx_req_connector_initiate_shutdown_t;

/* Microphone and speaker share this struct, so the compiler accepts one where the other is meant.
   The record has no connector handle, so the volume is not addressed to a particular connector. */
typedef struct vx_req_connector_set_local_volume
{
	vx_req_base_t base;
	int volume;
} vx_req_connector_set_local_mic_volume_t, vx_req_connector_set_local_speaker_volume_t;

typedef struct vx_req_connector_mute_local
{
	vx_req_base_t base;
	int mute;
} vx_req_connector_mute_local_mic_t, vx_req_connector_mute_local_speaker_t;

/* Nothing to fill in beyond the base. The lists come back in the matching vx_resp_aux_get_devices
   response. */
typedef struct vx_req_aux_get_devices
{
	vx_req_base_t base;
} vx_req_aux_get_capture_devices_t, vx_req_aux_get_render_devices_t;

typedef struct vx_req_aux_set_capture_device
{
	vx_req_base_t base;
	char* capture_device_id;
} vx_req_aux_set_capture_device_t;

typedef struct vx_req_aux_set_render_device
{
	vx_req_base_t base;
	char* render_device_id;
} vx_req_aux_set_render_device_t;

typedef struct vx_req_account_anonymous_login
{
	vx_req_base_t base;
	char* connector_handle;
	/* Logout, session group creation, kick and control-communications requests name the account
	   through a field like this one. */
	char* account_handle;
	char* account_name;
	char* display_name;
	char* credentials;
	int participant_update_frequency;
	int enable_presence;
	int enable_text;
} vx_req_account_anonymous_login_t;

typedef struct vx_req_account_logout
{
	vx_req_base_t base;
	char* account_handle;
} vx_req_account_logout_t;

typedef struct vx_req_sessiongroup_create
{
	vx_req_base_t base;
	char* account_handle;
	char* sessiongroup_handle;
} vx_req_sessiongroup_create_t;

typedef struct vx_req_sessiongroup_add_session
{
	vx_req_base_t base;
	char* sessiongroup_handle;
	char* uri;
	char* session_handle;
	char* access_token;
	/* Audio and text are chosen separately. Either stream can also be requested on its own with
	   the session media and text connect requests, which need just the session handle. */
	int connect_audio;
	int connect_text;
} vx_req_sessiongroup_add_session_t;

typedef struct vx_req_sessiongroup_remove_session
{
	vx_req_base_t base;
	/* The session comes before the group here, the reverse of the add request. Both are char*, so
	   a positional initializer copied from there would swap them without a warning; assign by
	   field name. */
	char* session_handle;
	char* sessiongroup_handle;
} vx_req_sessiongroup_remove_session_t;

typedef struct vx_req_sessiongroup_set_tx_all_sessions
{
	vx_req_base_t base;
	char* sessiongroup_handle;
} vx_req_sessiongroup_set_tx_all_sessions_t;

/* One struct serves four kinds, connect and disconnect for both media and text, so a wrong
   variable type compiles and the kind in the base is what distinguishes them. */
typedef struct vx_req_session_stream
{
	vx_req_base_t base;
	char* session_handle;
} vx_req_session_media_connect_t, vx_req_session_media_disconnect_t, vx_req_session_text_connect_t,
	vx_req_session_text_disconnect_t;

typedef struct vx_req_session_set_participant_mute_for_me
{
	vx_req_base_t base;
	char* session_handle;
	char* participant_uri;
	int mute;
} vx_req_session_set_participant_mute_for_me_t;

typedef struct vx_req_sessiongroup_set_tx_session
{
	vx_req_base_t base;
	char* sessiongroup_handle;
	char* session_handle;
} vx_req_sessiongroup_set_tx_session_t;

typedef struct vx_req_sessiongroup_set_tx_no_session
{
	vx_req_base_t base;
	char* sessiongroup_handle;
} vx_req_sessiongroup_set_tx_no_session_t;

/* Applies to one session, unlike the connector's speaker volume request, which names no session. */
typedef struct vx_req_session_set_local_speaker_volume
{
	vx_req_base_t base;
	char* session_handle;
	int volume;
} vx_req_session_set_local_speaker_volume_t;

typedef struct vx_req_session_set_participant_volume_for_me
{
	vx_req_base_t base;
	char* session_handle;
	char* participant_uri;
	int volume;
} vx_req_session_set_participant_volume_for_me_t;

typedef struct vx_req_session_set_participant_mute_for_all
{
	vx_req_base_t base;
	char* session_handle;
	char* participant_uri;
	int mute;
} vx_req_session_set_participant_mute_for_all_t;

typedef struct vx_req_channel_kick
{
	vx_req_base_t base;
	char* account_handle;
	/* The target is named by account, channel URI and participant URI; unlike the mute requests,
	   no session handle is involved. */
	char* channel_uri;
	char* participant_uri;
} vx_req_channel_kick_t;

/* The response answers the request itself. The end of playback is reported separately, by
   evt_sessiongroup_playback_updated with state sessiongroup_playback_stopped. */
typedef struct vx_req_sessiongroup_play_file
{
	vx_req_base_t base;
	char* sessiongroup_handle;
	char* file_name;
} vx_req_sessiongroup_play_file_t;

typedef struct vx_req_account_control_communications
{
	vx_req_base_t base;
	char* account_handle;
} vx_req_account_control_communications_t;

/* ---- responses ---- */

typedef struct vx_device
{
	char* device_id;
	char* display_name;
	int device_type; /* 0 a real device; anything else a virtual or system entry */
} vx_device_t;

typedef struct vx_resp_aux_get_devices
{
	vx_resp_base_t base;
	/* Number of entries in devices, which is an array of pointers to records, not of records: the
	   last one is devices[count - 1]. */
	int count;
	vx_device_t** devices;
	/* Check for null before reading its device_id. */
	vx_device_t* current_device; /* the device the operating system has chosen, or null */
} vx_resp_aux_get_capture_devices_t, vx_resp_aux_get_render_devices_t;

typedef struct vx_resp_sessiongroup_create
{
	vx_resp_base_t base;
	/* This text goes with the message, so copy it before vx_destroy_message if later requests will
	   need the handle. */
	char* sessiongroup_handle;
} vx_resp_sessiongroup_create_t;

/* ---- events ---- */

typedef struct vx_call_stats
{
	int insufficient_bandwidth;
	int min_bars;
	int max_bars;
	int current_bars;
	int packet_loss_percent;
	int received_packets;
	int expected_packets;
	int lost_packets;
	int late_packets;
	int malformed_packets;
} vx_call_stats_t;

typedef struct vx_evt_media_stream_updated
{
	vx_evt_base_t base;
	char* sessiongroup_handle;
	char* session_handle;
	int state;
	int status_code;
	/* Check for null even when state is session_media_statistics. */
	vx_call_stats_t* call_stats; /* or null */
} vx_evt_media_stream_updated_t;

typedef struct vx_evt_text_stream_updated
{
	vx_evt_base_t base;
	char* sessiongroup_handle;
	char* session_handle;
	int state; /* 0 disconnected, 1 connected, 3 disconnecting */
} vx_evt_text_stream_updated_t;

typedef struct vx_evt_participant_added
{
	vx_evt_base_t base;
	char* sessiongroup_handle;
	char* session_handle;
	char* participant_uri;
	int is_current_user;
} vx_evt_participant_added_t;

typedef struct vx_evt_participant_removed
{
	vx_evt_base_t base;
	char* sessiongroup_handle;
	char* session_handle;
	char* participant_uri;
	int is_current_user;
	/* A scale of its own, not a VX_E_ status, so 0 is an ordinary leave rather than a success
	   code. */
	int reason; /* 0 left, 1 network, 2 kicked, 3 banned */
} vx_evt_participant_removed_t;

typedef struct vx_evt_participant_updated
{
	vx_evt_base_t base;
	char* sessiongroup_handle;
	char* session_handle;
	char* participant_uri;
	int is_current_user;
	/* Unsigned so that the comparison with 0xFFFFFFFF is direct. Make that comparison before using
	   the value, since the unknown marker has every bit set. */
	unsigned int active_media; /* 0xFFFFFFFF when unknown */
	int is_speaking;
	double energy;
	/* Covers the mute for everyone only. No field here reports a mute made with the mute-for-me
	   request, so a caller that shows it has to remember it. */
	int is_muted_for_all;
} vx_evt_participant_updated_t;

typedef struct vx_evt_sessiongroup_playback_updated
{
	vx_evt_base_t base;
	char* sessiongroup_handle;
	int state;
} vx_evt_sessiongroup_playback_updated_t;

typedef struct vx_evt_audio_device_hot_swap
{
	vx_evt_base_t base;
	/* Zero does not mean that nothing changed. The render list needs refreshing unless state is 2,
	   and the capture list unless state is 1. The event carries no devices, so the new lists have
	   to be requested with the aux get requests. */
	int state; /* 0 both lists changed, 1 render, 2 capture, 3 and 4 both */
} vx_evt_audio_device_hot_swap_t;

/* ---- configuration and functions ---- */

typedef void (*vx_log_callback_t)(void* callback_handle, int level, const char* source, const char* message);
/* Receives just the handle, not a message. As it runs on the SDK's worker thread, any state it
   shares with other threads needs synchronization; a common pattern is to signal another thread,
   which then calls vx_get_message until it yields null. */
typedef void (*vx_message_notification_callback_t)(void* callback_handle);

typedef struct vx_sdk_config
{
	/* One handle field serves the whole configuration, so a caller that needs different contexts
	   for logging and message notification must reach both through the same object. */
	void* callback_handle;
	vx_log_callback_t pf_logging_callback;
	vx_message_notification_callback_t pf_sdk_message_callback;
	/* Zero still logs errors; turning logging off takes -1, so clearing the struct to zero does
	   not silence it. */
	int initial_log_level; /* -1 none, 0 error ... 4 trace */
	int disable_device_polling;
	int force_capture_silence;
	int reserved[8];
} vx_sdk_config_t;

/* config_size is the size of the caller's struct, normally sizeof(vx_sdk_config_t). Get the
   defaults first, then change individual fields and pass the same struct to vx_initialize3;
   calling this afterwards would overwrite those changes. */
VOICESDK_API int vx_get_default_config3(vx_sdk_config_t* config, unsigned int config_size);
VOICESDK_API int vx_initialize3(vx_sdk_config_t* config, unsigned int config_size);
VOICESDK_API int vx_uninitialize(void);

/* Request strings must be copies made here, because the SDK takes them over with the request. A
   string literal or a pointer into a caller's buffer would be freed by the wrong owner. */
VOICESDK_API char* vx_strdup(const char* text);
VOICESDK_API void vx_free(char* text);

/* After handing a request over, do not read or change it through the old pointer: its response may
   already have been fetched and destroyed on another thread, which frees the request too. */
VOICESDK_API int vx_issue_request3(vx_req_base_t* request, int* outstanding_count);
VOICESDK_API int vx_issue_request(vx_req_base_t* request);
/* *message is the next waiting message or null; never blocks. */
VOICESDK_API int vx_get_message(vx_message_base_t** message);
/* Takes the base pointer that vx_get_message gave out. Pointers taken from the message, such as
   handles, URIs, device records and call_stats, must not be used after this call. */
VOICESDK_API int vx_destroy_message(vx_message_base_t* message);
/* The result is const and is not the caller's to pass to vx_free. */
VOICESDK_API const char* vx_get_error_string(int status);

/* The doubled word follows the pattern vx_req_<kind>_create with the kind connector_create. The
   new request comes back through req, and the int result is a status to check before filling in
   its fields. */
VOICESDK_API int vx_req_connector_create_create(vx_req_connector_create_t** req);
VOICESDK_API int vx_req_connector_initiate_shutdown_create(vx_req_connector_initiate_shutdown_t** req);
/* Same parameter type as the speaker function below, so calling the wrong one of the two compiles
   without complaint. The mute, device-list and session stream pairs share this trait. */
VOICESDK_API int vx_req_connector_set_local_mic_volume_create(vx_req_connector_set_local_mic_volume_t** req);
VOICESDK_API int vx_req_connector_set_local_speaker_volume_create(vx_req_connector_set_local_speaker_volume_t** req);
VOICESDK_API int vx_req_connector_mute_local_mic_create(vx_req_connector_mute_local_mic_t** req);
VOICESDK_API int vx_req_connector_mute_local_speaker_create(vx_req_connector_mute_local_speaker_t** req);
VOICESDK_API int vx_req_aux_get_capture_devices_create(vx_req_aux_get_capture_devices_t** req);
VOICESDK_API int vx_req_aux_get_render_devices_create(vx_req_aux_get_render_devices_t** req);
VOICESDK_API int vx_req_aux_set_capture_device_create(vx_req_aux_set_capture_device_t** req);
VOICESDK_API int vx_req_aux_set_render_device_create(vx_req_aux_set_render_device_t** req);
VOICESDK_API int vx_req_account_anonymous_login_create(vx_req_account_anonymous_login_t** req);
VOICESDK_API int vx_req_account_logout_create(vx_req_account_logout_t** req);
VOICESDK_API int vx_req_sessiongroup_create_create(vx_req_sessiongroup_create_t** req);
VOICESDK_API int vx_req_sessiongroup_add_session_create(vx_req_sessiongroup_add_session_t** req);
VOICESDK_API int vx_req_sessiongroup_remove_session_create(vx_req_sessiongroup_remove_session_t** req);
VOICESDK_API int vx_req_sessiongroup_set_tx_all_sessions_create(vx_req_sessiongroup_set_tx_all_sessions_t** req);
VOICESDK_API int vx_req_session_media_connect_create(vx_req_session_media_connect_t** req);
VOICESDK_API int vx_req_session_media_disconnect_create(vx_req_session_media_disconnect_t** req);
VOICESDK_API int vx_req_session_text_connect_create(vx_req_session_text_connect_t** req);
VOICESDK_API int vx_req_session_text_disconnect_create(vx_req_session_text_disconnect_t** req);
VOICESDK_API int vx_req_session_set_participant_mute_for_me_create(vx_req_session_set_participant_mute_for_me_t** req);
VOICESDK_API int vx_req_sessiongroup_set_tx_session_create(vx_req_sessiongroup_set_tx_session_t** req);
VOICESDK_API int vx_req_sessiongroup_set_tx_no_session_create(vx_req_sessiongroup_set_tx_no_session_t** req);
VOICESDK_API int vx_req_session_set_local_speaker_volume_create(vx_req_session_set_local_speaker_volume_t** req);
VOICESDK_API int vx_req_session_set_participant_volume_for_me_create(vx_req_session_set_participant_volume_for_me_t** req);
VOICESDK_API int vx_req_session_set_participant_mute_for_all_create(vx_req_session_set_participant_mute_for_all_t** req);
VOICESDK_API int vx_req_channel_kick_create(vx_req_channel_kick_t** req);
VOICESDK_API int vx_req_sessiongroup_play_file_create(vx_req_sessiongroup_play_file_t** req);
VOICESDK_API int vx_req_account_control_communications_create(vx_req_account_control_communications_t** req);

#ifdef __cplusplus
}
#endif

#endif
