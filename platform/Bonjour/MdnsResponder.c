/*
 * Wraps one libmdnsd daemon in an opaque handle that the caller creates, loads with a service's
 * records, drives with repeated steps on a socket it owns, and finally has send goodbyes before
 * freeing it. The daemon keeps every record and its timing, so the caller only supplies the socket
 * and sleeps as each step's wait directs.
 */
#include "MdnsResponder.h"

#if FOLIVO_HAVE_MDNSD

#include <libmdnsd/mdnsd.h>

#include <stddef.h>
#include <stdlib.h>

struct MdnsResponder {
    mdns_daemon_t* daemon;
};

enum { kTimeToLive = 120, kFrameSize = 1000 };

/* Registered only for the unique SRV, TXT and A records; the shared PTR records get no callback. */
static void conflict(char* name, int type, void* context) {
    (void)context;
    /* The library drops the record; the rest of the service stays announced. */
    mdnsd_log(LOG_WARNING, "Bonjour: another host answers for %s (record type %d)", name ? name : "", type);
}

MdnsResponder* mdns_responder_new(void) {
    mdns_daemon_t* daemon = mdnsd_new(QCLASS_IN, kFrameSize);
    if (!daemon) return NULL;
    /* On failure the daemon just made is freed, so nothing leaks. */
    MdnsResponder* responder = calloc(1, sizeof *responder);
    if (!responder) {
        mdnsd_free(daemon);
        return NULL;
    }
    responder->daemon = daemon;
    return responder;
}

void mdns_responder_add_service(MdnsResponder* responder, const char* instance, const char* type, const char* host,
                                unsigned short port, struct in_addr address) {
    mdns_daemon_t* d = responder->daemon;
    /* The chain browsers follow: enumeration name to type, type to instance, instance to host and
       port, host to address. */
    mdns_record_t* r = mdnsd_shared(d, DISCO_NAME, QTYPE_PTR, kTimeToLive);
    mdnsd_set_host(d, r, type);
    r = mdnsd_shared(d, type, QTYPE_PTR, kTimeToLive);
    mdnsd_set_host(d, r, instance);
    r = mdnsd_unique(d, instance, QTYPE_SRV, kTimeToLive, conflict, NULL);
    mdnsd_set_srv(d, r, 0, 0, port, (char*)host);
    /* No keys: a TXT record of one empty string. */
    r = mdnsd_unique(d, instance, QTYPE_TXT, kTimeToLive, conflict, NULL);
    mdnsd_set_raw(d, r, "", 1);
    r = mdnsd_unique(d, host, QTYPE_A, kTimeToLive, conflict, NULL);
    mdnsd_set_ip(d, r, address);
    mdnsd_set_address(d, address);
}

int mdns_responder_step(MdnsResponder* responder, int socket, int incoming, struct timeval* wait) {
    return mdnsd_step(responder->daemon, socket, incoming != 0, true, wait);
}

void mdns_responder_say_goodbye(MdnsResponder* responder, int socket) {
    mdnsd_shutdown(responder->daemon);
    /* One step right after shutdown sends the goodbyes before the caller frees the daemon. */
    mdnsd_step(responder->daemon, socket, false, true, NULL);
}

void mdns_responder_free(MdnsResponder* responder) {
    /* Like free, accepts NULL. */
    if (!responder) return;
    mdnsd_free(responder->daemon);
    free(responder);
}

#endif
