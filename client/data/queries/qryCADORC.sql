SELECT
    o.loja,
    o.id,
    o.data,
    o.cliente as codcli,
    c.nome as cliente,
    c.cpf,
    c.fone1,
    c.fone2,
    o.vend,
    v.nome as vendedor,
    o.valor + o.desconto as valor_bruto,
    o.desconto,
    o.valor,
    o.status,
    o.venda,
    o.frete,
    o.observacao,
    o.qz_status,
    o.qz_idusuario,
    o.qz_data_hora,
    o.qz_obs_rapida,
    o.qz_tipo_frete,
    o.qz_rastreio,
    o.qz_chave_nfe,
    O.QZ_CORREIOS_STATUS,
    u.nome as usuario
FROM
    cadorc o
    inner join cadven v on o.vend = v.numero
    inner join cadcli c on o.cliente = c.numero
    left join qz_usuarios u on o.qz_idusuario = u.idusuario
WHERE
    o.qz_status like :status and o.vend like :vend
ORDER by
    o.data desc,o.qz_data_hora desc