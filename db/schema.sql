/*
  The system's own database objects.

  A real site's sales database already has the host tables (CADORC and the others): this script
  adds only what the system relies on. Run it once, for example:
      isql-fb -user SYSDBA -password <password> <host>:<database> -i schema.sql
  The demo database and the tests run host-tables.sql first, then this file.
*/

/* Users of the system. Keys are drawn from GEN_QZ_USUARIOS_ID; users are never deleted. */
CREATE TABLE QZ_USUARIOS (
    IDUSUARIO           INTEGER NOT NULL,
    NOME                VARCHAR(20) NOT NULL,
    SENHA               VARCHAR(12) NOT NULL,
    CRM                 VARCHAR(1),
    PEDIDOS             VARCHAR(1),
    PED_FINANCEIRO      VARCHAR(1),
    PED_SEPARACAO       VARCHAR(1),
    PED_FATURAMENTO     VARCHAR(1),
    PED_EXPEDICAO       VARCHAR(1),
    PED_FINALIZAR       VARCHAR(1),
    USUARIOS            VARCHAR(1),
    INATIVO             VARCHAR(1),
    ULTIMA_ATUALIZACAO  TIMESTAMP,
    CODVENDEDOR         VARCHAR(3),
    CONSTRAINT PK_QZ_USUARIOS PRIMARY KEY (IDUSUARIO)
);

CREATE GENERATOR GEN_QZ_USUARIOS_ID;

/* Order status movements: one row per order and status step (1 to 5). */
CREATE TABLE QZ_MOVORC (
    LOJA              VARCHAR(2) NOT NULL,
    CODIGO_ORCAMENTO  INTEGER NOT NULL,
    TIPO              INTEGER NOT NULL,
    IDUSUARIO         INTEGER NOT NULL,
    DATA_HORA         TIMESTAMP,
    OBS               BLOB SUB_TYPE TEXT,
    CONSTRAINT PK_QZ_MOVORC PRIMARY KEY (LOJA, CODIGO_ORCAMENTO, TIPO)
);

/* The system's own columns of the orders table. A new order enters the pipeline with
   QZ_STATUS 0 (the column default); the system never writes QZ_STATUS, QZ_IDUSUARIO or
   QZ_DATA_HORA itself. */
ALTER TABLE CADORC
    ADD QZ_STATUS           INTEGER DEFAULT 0,
    ADD QZ_IDUSUARIO        INTEGER,
    ADD QZ_DATA_HORA        TIMESTAMP,
    ADD QZ_OBS_RAPIDA       VARCHAR(60),
    ADD QZ_TIPO_FRETE       INTEGER,
    ADD QZ_RASTREIO         VARCHAR(20),
    ADD QZ_CHAVE_NFE        VARCHAR(60),
    ADD QZ_CORREIOS_STATUS  VARCHAR(100),
    ADD QZ_XML              BLOB SUB_TYPE BINARY;

COMMIT WORK;

/* Recording a movement moves its order: the order with the same LOJA and ID = CODIGO_ORCAMENTO
   takes the movement's TIPO, IDUSUARIO and DATA_HORA. */
SET TERM ^ ;

CREATE TRIGGER QZ_MOVORC_AI FOR QZ_MOVORC
ACTIVE AFTER INSERT POSITION 0
AS
BEGIN
    UPDATE CADORC
       SET QZ_STATUS = NEW.TIPO,
           QZ_IDUSUARIO = NEW.IDUSUARIO,
           QZ_DATA_HORA = NEW.DATA_HORA
     WHERE LOJA = NEW.LOJA
       AND ID = NEW.CODIGO_ORCAMENTO;
END^

SET TERM ; ^

COMMIT WORK;
