/*
  The data server's own database user: it reads what the client's statements read and writes
  only what the server's default write list allows. Run it after schema.sql, for example:
      isql-fb -user SYSDBA -password <password> <host>:<database> -i server-user.sql
  On a Firebird server the user must exist in its security database first:
      create user CORV_SERVIDOR password '<password>' using plugin Srp;
  (an embedded database checks these grants for the user name the server gives, without a
  password). A store that widens the server's [write] or [delete] lists grants those too.
*/

GRANT SELECT ON CADORC TO USER CORV_SERVIDOR;
GRANT SELECT ON CADIORC TO USER CORV_SERVIDOR;
GRANT SELECT ON APROD TO USER CORV_SERVIDOR;
GRANT SELECT ON AGRADE TO USER CORV_SERVIDOR;
GRANT SELECT ON CADVAR TO USER CORV_SERVIDOR;
GRANT SELECT ON CADCLI TO USER CORV_SERVIDOR;
GRANT SELECT ON CADVEN TO USER CORV_SERVIDOR;
GRANT SELECT ON CADLOJ TO USER CORV_SERVIDOR;
GRANT SELECT ON CADNOT TO USER CORV_SERVIDOR;
GRANT SELECT ON CADINT TO USER CORV_SERVIDOR;
GRANT SELECT ON DESDOBRAVD TO USER CORV_SERVIDOR;
GRANT SELECT ON CRM TO USER CORV_SERVIDOR;
GRANT SELECT ON QZ_USUARIOS TO USER CORV_SERVIDOR;
GRANT SELECT ON QZ_MOVORC TO USER CORV_SERVIDOR;

/* The default write list: users and movements whole (no deletes), five columns of the orders. */
GRANT INSERT, UPDATE ON QZ_USUARIOS TO USER CORV_SERVIDOR;
GRANT INSERT, UPDATE ON QZ_MOVORC TO USER CORV_SERVIDOR;
GRANT UPDATE (QZ_OBS_RAPIDA, QZ_RASTREIO, QZ_CORREIOS_STATUS, QZ_XML, QZ_CHAVE_NFE) ON CADORC TO USER CORV_SERVIDOR;
GRANT USAGE ON GENERATOR GEN_QZ_USUARIOS_ID TO USER CORV_SERVIDOR;

/* A movement moves its order through its trigger, not through the server's user. */
GRANT UPDATE ON CADORC TO TRIGGER QZ_MOVORC_AI;

COMMIT WORK;
